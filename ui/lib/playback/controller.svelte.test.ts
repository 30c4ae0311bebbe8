// The play controller on the local renderer: filling and replacing the queue, the failure notice, the SMB
// stream probe against a loopback proxy stand-in, volume steps, resuming after a restart and queue advance.
import 'fake-indexeddb/auto';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { errorList } from '$lib/platform/error-list.svelte';
import { errorMessage } from '$lib/platform/native/errors';
import { installFakeHost, type FakeCommand, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import {
	adjustVolume,
	enqueueSongs,
	handlePlaylistAdvance,
	playNext,
	playNow,
	seekTo,
	switchRenderer,
	togglePlayPause
} from './controller';
import { PlayQueue, PlayerState, isPlaying, setPlaying } from './player.svelte';
import { addRenderer, getSelectedRenderer, resetRenderers, selectRenderer } from './renderers.svelte';
import { createFakePlayer, type FakePlayer } from './test-native-player';

let player: FakePlayer;
let commands: Record<string, FakeCommand>;
let host: FakeHost;
let proxy: LoopbackServer;
/** Statuses the proxy stand-in answers, one per request, then 206. */
let proxyAnswers: number[];
let proxyRanges: string[];
let proxyRestarts: number;

beforeAll(async () => {
	proxy = await serveLoopback((req, res) => {
		proxyRanges.push(String(req.headers.range));
		res.statusCode = proxyAnswers.shift() ?? 206;
		res.end('x');
	});
	bridgeNativeHttp();
});
afterAll(async () => {
	vi.unstubAllGlobals();
	await proxy.close();
});

const songs = ['t1', 't2', 't3'].map((id, i) =>
	track(id, 'a1', { title: `Song ${i + 1}`, sourceRef: `/music/${id}.flac` })
);

beforeEach(async () => {
	localStorage.clear();
	localStorage.setItem('device-id', JSON.stringify({ id: 'linux-abcde' }));
	await clearAllTables();
	await clearLibraries();
	resetRenderers();
	errorList.clear();
	PlayQueue.length = 0;
	PlayerState.currentTrack = -1;
	setPlaying(false);
	proxyAnswers = [];
	proxyRanges = [];
	proxyRestarts = 0;
	player = createFakePlayer();
	commands = {
		...player.commands,
		...nativeHttpMessages,
		'plugin:path|resolve_directory': () => '/data',
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
		'plugin:fs|exists': () => false,
		'plugin:secrets|get': () => null,
		'plugin:secrets|delete': () => null,
		stop_smb_proxy: () => true,
		start_smb_proxy: () => ((proxyRestarts += 1), proxy.url),
		register_smb_credentials: () => null
	};
	host = installFakeHost(commands);
	addLibrary({ libraryId: 'L1', type: 'filesystem', pathAvailable: true });
	await db.albums.put(album('a1', { libraryId: 'L1', libraryIds: ['L1'] }));
	await db.tracks.bulkPut(songs);
});
afterEach(() => host.uninstall());

function useNetworkRenderer() {
	addRenderer({ location: 'http://127.0.0.1:9/d.xml', friendlyName: 'Kitchen', deviceType: 'x' });
	selectRenderer({ rendererHref: 'http://127.0.0.1:9/d.xml' });
}

const playerCalls = (cmd: string) => host.calls.filter((call) => call.cmd === cmd).map(({ args }) => args);

describe('enqueueSongs and playNow', () => {
	it('playNow replaces the queue, starts the first song and hands the renderer plain paths', async () => {
		await enqueueSongs(songs.slice(0, 2));
		expect(await playNow(songs.slice(1))).toEqual({ currentIndex: 0, playing: false });
		expect($state.snapshot(PlayQueue).map(({ trackId, index, href }) => ({ trackId, index, href }))).toEqual([
			{ trackId: 't2', index: 0, href: 'file:///music/t2.flac' },
			{ trackId: 't3', index: 1, href: 'file:///music/t3.flac' }
		]);
		expect(PlayerState.currentTrack).toBe(0);
		expect(playerCalls('set_playlist').at(-1)).toEqual({
			tracks: [
				{ url: '/music/t2.flac', id: 't2', title: 'Song 2', artist: 'Artist', album: 'a1', artwork: '' },
				{ url: '/music/t3.flac', id: 't3', title: 'Song 3', artist: 'Artist', album: 'a1', artwork: '' }
			],
			index: 0,
			autoPlay: true
		});
		expect(
			JSON.parse(localStorage.getItem('queue')!).map(({ trackId }: { trackId: string }) => trackId)
		).toEqual(['t2', 't3']);
	});

	it('appends without playing through add_to_playlist, numbering entries after the queue', async () => {
		await enqueueSongs(songs[0]);
		await enqueueSongs(songs.slice(1), { currentIndex: 0 });
		expect(PlayQueue.map(({ index }) => index)).toEqual([0, 1, 2]);
		expect(
			playerCalls('add_to_playlist').map(({ tracks }) => (tracks as { id: string }[]).map(({ id }) => id))
		).toEqual([['t1'], ['t2', 't3']]);
		expect(playerCalls('set_playlist')).toEqual([]);
	});

	describe('songs that cannot be resolved', () => {
		const lost = track('lost', 'gone', { title: 'Lost Song' });
		const notices = () =>
			errorList.snapshot.map(({ message, type, context }) => ({ message, type, context }));
		const named = [{ message: 'Not added to the queue: "Lost Song"', type: 'warning', context: 'Playback' }];
		beforeEach(async () => {
			await db.tracks.put(lost);
			await enqueueSongs(songs[0]);
		});

		it('stay out of an append, and the notice names them', async () => {
			await enqueueSongs([songs[1], lost, songs[2]]);
			expect(PlayQueue.map(({ trackId, index }) => [trackId, index])).toEqual([
				['t1', 0],
				['t2', 1],
				['t3', 2]
			]);
			expect(notices()).toEqual(named);
		});

		it('stay out of a replaced queue while the others play', async () => {
			expect(await playNow([lost, songs[1]])).toEqual({ currentIndex: 0, playing: false });
			expect(PlayQueue.map(({ trackId }) => trackId)).toEqual(['t2']);
			expect(playerCalls('set_playlist').at(-1)).toMatchObject({ tracks: [{ id: 't2' }], index: 0 });
			expect(notices()).toEqual(named);
		});

		it('leave queue and renderer as they were when none of the songs can be reached', async () => {
			PlayerState.currentTrack = 0;
			expect(await playNow([lost])).toEqual({ currentIndex: 0, playing: false });
			expect(PlayQueue.map(({ trackId }) => trackId)).toEqual(['t1']);
			expect(playerCalls('set_playlist')).toEqual([]);
			expect(notices()).toEqual(named);
		});
	});

	it.each([
		{
			name: 'a renderer failure',
			fail: () => (commands.set_playlist = () => Promise.reject('Decode error: bad frame')),
			options: { clear: true, play: true, currentIndex: 0 },
			message: 'Decode error: bad frame'
		},
		{
			name: 'an index beyond the songs of the call',
			fail: () => {},
			options: { play: true, currentIndex: 5 },
			message: 'Inconsistent index: 5'
		}
	])('reports $name as a playback notice and rethrows', async ({ fail, options, message }) => {
		fail();
		const failure = await enqueueSongs(songs.slice(0, 2), options).then(() => 'resolved', errorMessage);
		expect(failure).toBe(message);
		expect(errorList.snapshot).toEqual([
			expect.objectContaining({
				message: `Playback failed: ${message}`,
				type: 'error',
				context: 'Playback',
				detail: message,
				copyable: true
			})
		]);
		expect(errorList.list[0].onRetry).toBeUndefined();
		expect(PlayQueue).toHaveLength(2);
	});
});

describe('SMB stream check', () => {
	const smbSong = track('s1', 's', { sourceRef: 'A/01.flac' });
	beforeEach(async () => {
		SmbProxyEndpoint.baseUrl = proxy.url;
		addLibrary({ libraryId: 'S1', type: 'smb', lanAvailable: true, host: '127.0.0.1', share: 'music' });
		await db.albums.put(album('s', { libraryId: 'S1', libraryIds: ['S1'] }));
		await db.tracks.put(smbSong);
	});

	it.each([
		{ answers: [206], restarts: 0, probes: 1 },
		{ answers: [200], restarts: 0, probes: 1 },
		{ answers: [416, 206], restarts: 1, probes: 2 }
	])(
		'probes $answers with one byte and restarts the proxy $restarts times',
		async ({ answers, restarts, probes }) => {
			proxyAnswers = [...answers];
			await playNow(smbSong);
			expect(proxyRanges).toEqual(Array(probes).fill('bytes=0-0'));
			expect(proxyRestarts).toBe(restarts);
			expect(playerCalls('set_playlist')).toHaveLength(1);
		}
	);

	it('fails with the second answer and offers a proxy restart as the retry', async () => {
		proxyAnswers = [416, 404];
		await expect(playNow(smbSong)).rejects.toThrow('SMB playback stream is not available: s1 http 404');
		expect(playerCalls('set_playlist')).toEqual([]);
		expect(errorList.list[0].message).toBe(
			'Playback failed: SMB playback stream is not available: s1 http 404'
		);
		await errorList.list[0].onRetry!();
		expect(proxyRestarts).toBe(2);
	});
});

describe('renderer actions', () => {
	it.each([
		{ volume: 99, delta: 2, after: 100 },
		{ volume: 100, delta: 2, after: 100 },
		{ volume: 1, delta: -2, after: 0 },
		{ volume: 50, delta: -10, after: 40 }
	])('adjustVolume($delta) at $volume sets $after', async ({ volume, delta, after }) => {
		player.volume = volume;
		expect(await adjustVolume(delta)).toEqual({ before: volume, after });
		expect(playerCalls('set_volume')).toEqual([{ volume: after }]);
	});

	it('hands the stored queue back to a player that lost its playlist, from the current entry', async () => {
		await enqueueSongs(songs);
		player.tracks = [];
		PlayerState.currentTrack = 2;
		await togglePlayPause();
		expect(playerCalls('set_playlist').at(-1)).toMatchObject({ index: 2, autoPlay: true });
		expect((playerCalls('set_playlist').at(-1)!.tracks as unknown[]).length).toBe(3);
		expect(isPlaying()).toBe(true);
		await togglePlayPause();
		expect(player.state).toBe('PAUSED');
		expect(isPlaying()).toBe(false);
	});

	it.each([
		{ ids: ['t1', 't2', 't2'], currentId: 't2', currentTrack: 1 },
		{ ids: ['t1', 't2'], currentId: 't9', currentTrack: 0 }
	])('follows the renderer to the first position of $currentId', async ({ ids, currentId, currentTrack }) => {
		PlayerState.currentTrack = 0;
		await handlePlaylistAdvance({ playlist: { ids, currentId } });
		expect(PlayerState.currentTrack).toBe(currentTrack);
	});

	it('stops and clears the playing flag when the renderer has no current track', async () => {
		setPlaying(true);
		await handlePlaylistAdvance({ playlist: { ids: [], currentId: 0 } });
		expect(isPlaying()).toBe(false);
		expect(playerCalls('stop')).toHaveLength(1);
	});

	it.each([
		{ renderer: 'local', locked: false },
		{ renderer: 'network', locked: true }
	])(
		'locks the controls for 1800 ms after a step on the $renderer renderer',
		async ({ renderer, locked }) => {
			vi.useFakeTimers({ toFake: ['setTimeout'] });
			try {
				await enqueueSongs(songs, { clear: true, play: true, currentIndex: 0 });
				if (renderer === 'network') useNetworkRenderer();
				await playNext().catch(errorMessage);
				expect(PlayerState.forceControlsDisabled).toBe(locked);
				vi.advanceTimersByTime(1799);
				expect(PlayerState.forceControlsDisabled).toBe(locked);
				vi.advanceTimersByTime(1);
				expect(PlayerState.forceControlsDisabled).toBe(false);
			} finally {
				vi.useRealTimers();
			}
		}
	);

	it.each([
		{ renderer: 'local', sent: [0, 450, 900], start: 4e12 },
		{ renderer: 'network', sent: [0, 900], start: 5e12 }
	])('sends seeks of a drag at $sent ms on the $renderer renderer', async ({ renderer, sent, start }) => {
		vi.useFakeTimers({ toFake: ['Date'] });
		try {
			if (renderer === 'network') useNetworkRenderer();
			const outcomes: [number, string][] = [];
			for (const at of [0, 150, 300, 450, 600, 750, 900, 1050]) {
				vi.setSystemTime(start + at);
				// Nothing answers at the renderer's address, so a sent network seek fails: a failure shows that it was sent.
				outcomes.push([
					at,
					await seekTo(at).then(
						() => 'kept',
						() => 'sent'
					)
				]);
			}
			const localSent = playerCalls('seek').map(({ position }) => position);
			expect(
				renderer === 'local' ? localSent : outcomes.filter(([, o]) => o === 'sent').map(([at]) => at)
			).toEqual(sent);
		} finally {
			vi.useRealTimers();
		}
	});

	it.each([
		{ relTime: '00:00', seek: 0 },
		{ relTime: '01:05', seek: 65 },
		{ relTime: '01:02:03', seek: 3723 }
	])('a switch at $relTime hands over the queue and seeks to $seek s', async ({ relTime, seek }) => {
		await playNow(songs.slice(0, 2));
		PlayerState.RelTime = relTime;
		await switchRenderer({ rendererHref: 'local' });
		expect(playerCalls('set_playlist')).toHaveLength(2);
		expect(playerCalls('seek')).toEqual([{ position: seek }]);
	});

	it('holds an action the user takes during a switch until the switch has seeked the track it handed over', async () => {
		await playNow(songs);
		PlayerState.RelTime = '01:05';
		host.calls.length = 0;
		let stopped!: () => void;
		commands.stop = () => new Promise((resolve) => (stopped = () => resolve(null)));
		const switched = switchRenderer({ rendererHref: 'local' });
		// "Enqueue from here" on the third entry, while the old renderer is still stopping.
		const picked = enqueueSongs([], { play: true, currentIndex: 2 });
		await new Promise((resolve) => setTimeout(resolve, 20));
		stopped();
		await Promise.all([switched, picked]);
		const sent = host.calls.map(({ cmd, args }) => (cmd === 'seek' ? `seek ${args.position}` : cmd));
		expect(sent).toEqual(['stop', 'set_playlist', 'seek 65', 'set_playlist']);
		expect(playerCalls('set_playlist').at(-1)).toMatchObject({ index: 2, autoPlay: true });
	});

	it('refuses a time that is not minutes and seconds, after handing over the queue', async () => {
		await playNow(songs.slice(0, 2));
		PlayerState.RelTime = '1:2:3:4';
		await expect(switchRenderer({ rendererHref: 'local' })).rejects.toThrow('Invalid playback time: 1:2:3:4');
		expect(playerCalls('set_playlist')).toHaveLength(2);
		expect(playerCalls('seek')).toEqual([]);
	});

	it.each([
		{ queued: 'nothing', currentTrack: -1 },
		{ queued: 'nothing', currentTrack: 0 },
		{ queued: 'two songs', currentTrack: 5 }
	])(
		'with $queued queued and current entry $currentTrack, selects the renderer and hands it nothing',
		async ({ queued, currentTrack }) => {
			if (queued !== 'nothing') await enqueueSongs(songs.slice(0, 2));
			PlayerState.currentTrack = currentTrack;
			useNetworkRenderer();
			host.calls.length = 0;
			await switchRenderer({ rendererHref: 'local' });
			expect(getSelectedRenderer().href).toBe('local');
			expect(host.calls).toEqual([]);
		}
	);
});
