// The online state, its override and the window's online events.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConnectivityState, cycleOverride } from './connectivity.svelte';

function setRawOnline(online: boolean) {
	vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online);
	window.dispatchEvent(new Event(online ? 'online' : 'offline'));
}

afterEach(() => {
	ConnectivityState.override = undefined;
	setRawOnline(true);
	vi.restoreAllMocks();
});

describe('ConnectivityState', () => {
	it('follows the window events', () => {
		setRawOnline(false);
		expect([ConnectivityState.isRawOnline, ConnectivityState.isRawOffline]).toEqual([false, true]);
		setRawOnline(true);
		expect(ConnectivityState.isRawOnline).toBe(true);
	});

	it.each<[boolean, 'online' | 'offline' | undefined, boolean]>([
		[true, undefined, false],
		[false, undefined, true],
		[false, 'online', false],
		[true, 'offline', true]
	])('raw online %s with override %s is globally offline: %s', (online, override, offline) => {
		setRawOnline(online);
		ConnectivityState.override = override;
		expect(ConnectivityState.isGlobalOffline).toBe(offline);
	});
});

describe('cycleOverride', () => {
	it.each([
		[true, ['offline', undefined, 'offline']],
		[false, ['online', undefined, 'online']]
	])('from raw online %s steps through %j and logs each', (online, steps) => {
		const info = vi.spyOn(console, 'info').mockImplementation(() => {});
		setRawOnline(online);
		expect([cycleOverride(), cycleOverride(), cycleOverride()]).toEqual(steps);
		expect(info.mock.calls).toEqual(steps.map((s) => ['CONNECTIVITY OVERRIDE |', s]));
	});
});
