// The volume keys against a stand-in native player: the step and its bounds, the overlay's gauge, and when the
// overlay goes again after a change, a burst of changes or a failed change.
import { render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { PlayerState } from '$lib/playback';
import { initDeviceId } from '$lib/platform/device-id';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { createFakePlayer, type FakePlayer } from '$lib/playback/test-native-player';
import VolumeOverlay from './VolumeOverlay.svelte';

let player: FakePlayer;
let host: FakeHost;

beforeEach(() => {
	// The local player is named after the device.
	initDeviceId('linux');
	vi.useFakeTimers();
	player = createFakePlayer();
	host = installFakeHost(player.commands);
});
afterEach(() => {
	host.uninstall();
	vi.useRealTimers();
	localStorage.clear();
});

function altKey(key: string) {
	for (const type of ['keydown', 'keyup'])
		window.dispatchEvent(new KeyboardEvent(type, { key, altKey: true, cancelable: true }));
}

const overlay = () => screen.queryByTestId('volume-overlay');

/** Presses the key at each of the given times (ms from now), letting the player answer in between. */
async function pressAt(key: string, times: number[]) {
	let now = 0;
	for (const time of times) {
		await vi.advanceTimersByTimeAsync(time - now);
		now = time;
		altKey(key);
	}
	await vi.advanceTimersByTimeAsync(0);
}

it.each([
	[99, '=', 100],
	[50, '=', 52],
	[50, '-', 48],
	[1, '-', 0]
])('at volume %i Alt+%s sets %i and the gauge shows it', async (start, key, after) => {
	player.volume = start;
	render(VolumeOverlay);
	await pressAt(key, [0]);
	expect(player.volume).toBe(after);
	expect(PlayerState.volume).toBe(after);
	expect(overlay()?.textContent?.trim()).toBe(`${after}%`);
});

it.each([
	['one change', [0], 1250],
	['changes 100 ms apart', [0, 100, 200], 1650],
	['changes past the throttle window', [0, 500], 1750]
])('after %s the overlay goes at %i ms', async (_, times, hidesAt) => {
	render(VolumeOverlay);
	await pressAt('=', times);
	await vi.advanceTimersByTimeAsync(hidesAt - 1 - times[times.length - 1]);
	expect(overlay()).not.toBeNull();
	await vi.advanceTimersByTimeAsync(1);
	expect(overlay()).toBeNull();
});

it('a failed change keeps the recorded volume on the gauge and hides like any other', async () => {
	host.uninstall();
	host = installFakeHost({});
	PlayerState.volume = 40;
	render(VolumeOverlay);
	await pressAt('=', [0]);
	expect(overlay()?.textContent?.trim()).toBe('40%');
	await vi.advanceTimersByTimeAsync(1250);
	expect(overlay()).toBeNull();
});
