// The boot's keys: quit hides the window and closes it, Alt+arrows walk the history, all on key-down.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { bindGlobalShortcuts } from './global-shortcuts';

let host: FakeHost;

beforeAll(() => bindGlobalShortcuts());
afterEach(() => {
	host?.uninstall();
	vi.restoreAllMocks();
});

function press(key: string, init: KeyboardEventInit, type = 'keydown'): void {
	window.dispatchEvent(new KeyboardEvent(type, { key, cancelable: true, ...init }));
}

describe('bindGlobalShortcuts', () => {
	it.each([['Ctrl', { ctrlKey: true }] as const, ['Meta', { metaKey: true }] as const])(
		'%s+Q asks the host to hide the window, then to close it, on key-down',
		async (_name, modifiers) => {
			host = installFakeHost({ 'plugin:window|hide': () => null, 'plugin:window|close': () => null });
			press('q', modifiers, 'keyup');
			expect(host.calls).toEqual([]);
			press('q', modifiers);
			await vi.waitFor(() => expect(host.calls).toHaveLength(2));
			expect(host.calls.map((call) => call.cmd)).toEqual(['plugin:window|hide', 'plugin:window|close']);
		}
	);

	it.each([
		['ArrowLeft', 'back'],
		['ArrowRight', 'forward']
	] as const)('Alt+%s goes %s in the history', (key, direction) => {
		const step = vi.spyOn(history, direction).mockImplementation(() => {});
		press(key, { altKey: true });
		press(key, { altKey: true, shiftKey: true });
		press(key, {});
		expect(step).toHaveBeenCalledTimes(1);
	});
});
