// Which navigation's end draws the first screen: every screen's but the home's, and a home that failed.
import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => vi.resetModules());

/** Whether the first screen is drawn once the frame after the call has passed. */
async function drawnAfter(routeId: string | null, failed: boolean): Promise<boolean> {
	const { firstScreenDrawn, navigationEnded } = await import('./first-screen');
	let drawn = false;
	void firstScreenDrawn().then(() => (drawn = true));
	navigationEnded(routeId, failed);
	await new Promise((resolve) => setTimeout(resolve, 250));
	return drawn;
}

describe('navigationEnded', () => {
	it.each([
		['another screen', '/app/libraries', false, true],
		['a path outside every route', null, false, true],
		['the home, which marks itself once its picks are in', '/app', false, false],
		['the home showing the error page', '/app', true, true]
	])('%s', async (_, routeId, failed, drawn) => {
		expect(await drawnAfter(routeId, failed)).toBe(drawn);
	});
});
