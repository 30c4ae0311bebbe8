// The renderer poll over the local player, its timers, and the play-history sampling it runs beside.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { clearAllTables } from '$lib/db/whole';
import { FeatureSettings } from '$lib/platform/features.svelte';
import { installFakeHost, type FakeCommand, type FakeHost } from '$lib/platform/native/fake-host';
import { togglePlayPause } from './controller';
import { syncPlaybackHistory } from './history-sync';
import { PlayQueue, PlayerState, isPlaying, setPlaying } from './player.svelte';
import { pollSelectedRenderer, startRendererPolling } from './polling';
import { addRenderer, resetRenderers, selectRenderer } from './renderers.svelte';
import { createFakePlayer, type FakePlayer } from './test-native-player';

let player: FakePlayer;
let commands: Record<string, FakeCommand>;
let host: FakeHost;

const item = (id: string) => ({ url: `/m/${id}.flac`, id, title: id, artist: 'A', album: 'B', artwork: '' });

beforeEach(async () => {
	localStorage.clear();
	localStorage.setItem('device-id', JSON.stringify({ id: 'linux-abcde' }));
	await clearAllTables();
	resetRenderers();
	PlayQueue.length = 0;
	PlayQueue.push(
		{ trackId: 't1', albumId: 'a', index: 0, duration: 200 },
		{ trackId: 't2', albumId: 'a', index: 1 }
	);
	Object.assign(PlayerState, { currentTrack: 0, RelTime: '00:00', TrackDuration: '00:00', volume: 100 });
	setPlaying(false);
	Object.assign(FeatureSettings.playbackHistory, { enabled: true, threshold: 40, maxEntries: 20000 });
	player = createFakePlayer();
	Object.assign(player, {
		tracks: [item('t1'), item('t2')],
		index: 1,
		volume: 63,
		position: 65,
		duration: 200
	});
	commands = { ...player.commands };
	host = installFakeHost(commands);
});
afterEach(() => {
	host.uninstall();
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('pollSelectedRenderer', () => {
	it('records volume, playing flag, elapsed time and the track the player moved on to', async () => {
		player.state = 'PLAYING';
		await pollSelectedRenderer();
		expect([PlayerState.volume, isPlaying(), PlayerState.RelTime, PlayerState.currentTrack]).toEqual([
			63,
			true,
			'00:01:05',
			1
		]);
		expect(host.calls.map(({ cmd }) => cmd)).toEqual([
			'get_volume',
			'get_transport_info',
			'get_position',
			'get_current_track',
			'get_playlist',
			'get_current_track'
		]);
	});

	it.each(['PAUSED', 'STOPPED'] as const)('stops at the volume while %s', async (state) => {
		player.state = state;
		setPlaying(true);
		await pollSelectedRenderer();
		expect([PlayerState.volume, isPlaying(), PlayerState.RelTime, PlayerState.currentTrack]).toEqual([
			63,
			false,
			'00:00',
			0
		]);
		// Nothing but the volume and the state is asked of a renderer that does not play.
		expect(host.calls.map(({ cmd }) => cmd)).toEqual(['get_volume', 'get_transport_info']);
	});

	it('drops a reading that was under way while a pause of the page changed the flag', async () => {
		player.state = 'PLAYING';
		setPlaying(true);
		// The reading has the transport state, PLAYING, and still waits for the track when the pause lands.
		let release = () => {};
		const currentTrack = commands.get_current_track;
		commands.get_current_track = (args) =>
			new Promise((resolve) => (release = () => resolve(currentTrack(args))));
		const poll = pollSelectedRenderer();
		await vi.waitUntil(() => host.calls.some(({ cmd }) => cmd === 'get_current_track'));
		commands.get_current_track = currentTrack;
		await togglePlayPause();
		release();
		await poll;
		expect([player.state, isPlaying()]).toEqual(['PAUSED', false]);
	});

	it('logs a failing tick as a warning and keeps polling', async () => {
		vi.useFakeTimers();
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		commands.get_volume = () => Promise.reject('poisoned lock: another task failed inside');
		const stop = startRendererPolling();
		await vi.advanceTimersByTimeAsync(1500);
		expect(warn.mock.calls.filter(([text]) => text === 'UPNP POLLING |')).toEqual([
			['UPNP POLLING |', 'poisoned lock: another task failed inside'],
			['UPNP POLLING |', 'poisoned lock: another task failed inside']
		]);
		stop();
		await vi.advanceTimersByTimeAsync(1500);
		expect(warn.mock.calls).toHaveLength(2);
	});

	it('does not start a tick while the one before still waits on the renderer', async () => {
		vi.useFakeTimers();
		let release = () => {};
		commands.get_volume = () => new Promise((resolve) => (release = () => resolve({ volume: 63 })));
		const stop = startRendererPolling();
		await vi.advanceTimersByTimeAsync(3000);
		expect(host.calls.filter(({ cmd }) => cmd === 'get_volume')).toHaveLength(1);
		release();
		await vi.advanceTimersByTimeAsync(750);
		expect(host.calls.filter(({ cmd }) => cmd === 'get_volume')).toHaveLength(2);
		stop();
	});

	it('fails into the poll warning while a network renderer of an unknown kind is selected', async () => {
		addRenderer({ location: 'http://127.0.0.1:9/d.xml', friendlyName: 'Kitchen', deviceType: 'x' });
		selectRenderer({ rendererHref: 'http://127.0.0.1:9/d.xml' });
		await expect(pollSelectedRenderer()).rejects.toThrow('Unsupported deviceType: x');
	});
});

describe('syncPlaybackHistory', () => {
	const entries = () => db.playbackHistory.toArray();
	const play = (currentTrack: number, RelTime: string, TrackDuration = '00:00') => {
		Object.assign(PlayerState, { currentTrack, RelTime, TrackDuration });
		setPlaying(true);
		return syncPlaybackHistory();
	};

	it('opens an entry, keeps its figures current and keeps it when the next track starts', async () => {
		await play(0, '00:00:05');
		await play(0, '00:01:30');
		expect(await entries()).toEqual([
			expect.objectContaining({
				trackId: 't1',
				albumId: 'a',
				rendererId: 'local-renderer',
				playbackDuration: 90,
				playbackPercentage: 45
			})
		]);
		await play(1, '00:00:01');
		expect((await entries()).map(({ trackId }) => trackId)).toEqual(['t1', 't2']);
	});

	it.each([
		{ heard: '00:01:18', percentage: 39, kept: [] },
		{ heard: '00:01:20', percentage: 40, kept: ['t1'] },
		{ heard: '00:10:00', percentage: 100, kept: ['t1'] }
	])('judges a play of $heard ($percentage %) against the threshold', async ({ heard, percentage, kept }) => {
		await play(0, '00:00:01');
		await play(0, heard);
		expect((await entries())[0].playbackPercentage).toBe(percentage);
		await play(1, '00:00:01');
		expect((await entries()).map(({ trackId }) => trackId)).toEqual([...kept, 't2']);
	});

	it('takes the player duration when the entry has none, and 0 % without either', async () => {
		await play(1, '00:00:01');
		await play(1, '00:00:30', '00:01:00');
		expect((await entries())[0].playbackPercentage).toBe(50);
		await play(1, '00:00:40');
		expect((await entries())[0].playbackPercentage).toBe(0);
	});

	it.each([
		{ name: 'paused', setup: () => setPlaying(false) },
		{ name: 'switched off', setup: () => (FeatureSettings.playbackHistory.enabled = false) },
		{ name: 'without a current entry', setup: () => (PlayerState.currentTrack = 7) }
	])('writes nothing while $name', async ({ setup }) => {
		setPlaying(true);
		PlayerState.RelTime = '00:00:10';
		setup();
		await syncPlaybackHistory();
		expect(await entries()).toEqual([]);
	});

	it('keeps at most maxEntries rows, dropping the oldest', async () => {
		FeatureSettings.playbackHistory.maxEntries = 2;
		for (const track of [0, 1]) {
			await play(track, '00:00:01');
			await play(track, '00:10:00', '00:10:00');
		}
		await play(0, '00:00:01');
		expect((await entries()).map(({ trackId, playbackPercentage }) => [trackId, playbackPercentage])).toEqual(
			[
				['t2', 100],
				['t1', 0]
			]
		);
	});
});
