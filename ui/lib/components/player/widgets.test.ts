// The seek bar and the controls over the fake native player: the slider's range, seeking by the time
// buttons and the arrow keys, keys typed in a field left alone, Space acting once however many controls
// are shown and not at all while the renderer locks them, and the step buttons at the ends of the queue.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { PlayQueue, PlayerState, setPlaying } from '$lib/playback/player.svelte';
import { resetRenderers } from '$lib/playback/renderers.svelte';
import { createFakePlayer, type FakePlayer } from '$lib/playback/test-native-player';
import PlayerControls from './PlayerControls.svelte';
import SeekBar from './SeekBar.svelte';

let host: FakeHost;
let player: FakePlayer;
let seekClock = 0;

beforeEach(() => {
	localStorage.clear();
	localStorage.setItem('device-id', JSON.stringify({ id: 'linux-abcde' }));
	resetRenderers();
	player = createFakePlayer();
	host = installFakeHost(player.commands);
	PlayQueue.length = 0;
	PlayQueue.push(
		{ trackId: 't1', index: 0, title: 'One', duration: 200 },
		{ trackId: 't2', index: 1, title: 'Two', duration: 0 }
	);
	Object.assign(PlayerState, { currentTrack: 0, RelTime: '00:01:00', TrackDuration: '00:00' });
	setPlaying(false);
});
afterEach(() => {
	host.uninstall();
	PlayQueue.length = 0;
	PlayerState.currentTrack = -1;
	PlayerState.forceControlsDisabled = false;
});

const calls = (cmd: string) => host.calls.filter((call) => call.cmd === cmd).map(({ args }) => args);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
/** Seeks closer together than the throttle's window are dropped: each press here comes a window later. */
async function pressKey(key: string, target: Window | Element = window) {
	seekClock += 1000;
	const now = Date.now;
	Date.now = () => now() + seekClock;
	try {
		await fireEvent.keyUp(target, { key, bubbles: true });
		await settle();
	} finally {
		Date.now = now;
	}
}

describe('SeekBar', () => {
	it('spans the entry length, or 1 without one', async () => {
		render(SeekBar);
		const slider = screen.getByRole('slider');
		expect([slider.getAttribute('aria-valuenow'), slider.getAttribute('aria-valuemax')]).toEqual([
			'60',
			'200'
		]);
		PlayerState.currentTrack = 1;
		PlayerState.RelTime = '00:00:00';
		await settle();
		expect(slider.getAttribute('aria-valuemax')).toBe('1');
	});

	it('seeks 10 s either way by the time buttons and the arrow keys, within the track', async () => {
		render(SeekBar);
		await fireEvent.click(screen.getByTitle('Seek forward 10s'));
		await settle();
		await pressKey('ArrowLeft');
		PlayerState.RelTime = '00:03:15';
		await pressKey('ArrowRight');
		expect(calls('seek')).toEqual([{ position: 70 }, { position: 50 }, { position: 200 }]);
	});

	it('leaves the arrow keys to a field being typed in', async () => {
		render(SeekBar);
		const field = document.body.appendChild(document.createElement('input'));
		await pressKey('ArrowRight', field);
		field.remove();
		expect(calls('seek')).toEqual([]);
	});
});

describe('PlayerControls', () => {
	it('plays or pauses once for one Space, however many controls are shown', async () => {
		render(PlayerControls);
		render(PlayerControls);
		await pressKey(' ');
		expect(calls('get_playlist')).toHaveLength(1);
		const field = document.body.appendChild(document.createElement('textarea'));
		await pressKey(' ', field);
		field.remove();
		expect(calls('get_playlist')).toHaveLength(1);
	});

	it('leaves Space alone while the renderer locks the controls, and answers it again after', async () => {
		PlayerState.forceControlsDisabled = true;
		render(PlayerControls);
		expect((screen.getByRole('button', { name: 'Play' }) as HTMLButtonElement).disabled).toBe(true);
		await pressKey(' ');
		expect(calls('get_playlist')).toHaveLength(0);
		PlayerState.forceControlsDisabled = false;
		await pressKey(' ');
		expect(calls('get_playlist')).toHaveLength(1);
	});

	it.each([
		{ current: 0, previous: true, next: false },
		{ current: 1, previous: false, next: true }
	])('at entry $current: previous disabled $previous, next disabled $next', ({ current, previous, next }) => {
		PlayerState.currentTrack = current;
		render(PlayerControls);
		const disabled = (name: string) => (screen.getByRole('button', { name }) as HTMLButtonElement).disabled;
		expect([disabled('Previous track'), disabled('Next track'), disabled('Play')]).toEqual([
			previous,
			next,
			false
		]);
	});
});
