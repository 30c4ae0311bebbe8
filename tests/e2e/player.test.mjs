// The playback screens in the real engine, driving the real native player into an ALSA file device paced
// by a private PulseAudio null sink, over albums ingested from tagged files: an album played from its
// screen runs through gaplessly (the capture is the decoded tracks joined, sample for sample) while the
// mini player follows; seek, pause and volume act from the screens; the history keeps a play above the
// threshold and drops one below it; the queue plays from an entry; the lyrics panel shows the lyrics the
// files carry, fetches and reports; the full player offers no offline copy of a folder's album; and an
// album of a media server, kept offline, plays from its copies with the server gone, its copies removed
// only after a yes.
//
// The folder library holds the albums played from files. The media server (MiniDLNA) must listen on
// port 8200, so the file runs in a network namespace of its own; the lyrics service is a loopback
// stand-in.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { localDataDir, startApp, waitFor } from './lib/harness.mjs';
import { answerDialogs, answeredDialogs } from './lib/dialogs.mjs';
import { ffmpeg, metadataArgs } from './lib/media-files.mjs';
import { createFolderLibrary, scanAndIngest } from './lib/libraries.mjs';
import { startMiniDlna } from './lib/minidlna.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';

runInOwnNetwork(import.meta.url);

const folder = mkdtempSync(join(tmpdir(), 'halvix-player-'));
const capture = join(folder, 'capture.raw');
const shelf = join(folder, 'shelf');
const served = join(folder, 'served');

/** One tagged track of an album by Lab, from `input`'s arguments. */
function labTrack(dir, file, { album, title, no }, ...input) {
	mkdirSync(dir, { recursive: true });
	ffmpeg(
		...input,
		...metadataArgs({ title, artist: 'Lab', album_artist: 'Lab', album, track: `${no}/3` }),
		join(dir, file)
	);
	return join(dir, file);
}

// One continuous signal cut into three tracks at sample positions that fall on no block boundary.
const parts = [90000, 80001, 84599];
ffmpeg(
	'-f',
	'lavfi',
	'-i',
	'aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*1234*t*(1+t/7))|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*97*t):s=44100:d=6',
	'-c:a',
	'pcm_s16le',
	join(folder, 'signal.wav')
);
let from = 0;
const partFiles = parts.map((frames, i) => {
	const cut = join(folder, `part${i}.wav`);
	execFileSync('sox', [join(folder, 'signal.wav'), cut, 'trim', `${from}s`, `${frames}s`]);
	from += frames;
	const tags = { album: 'Parts', title: `Part ${i + 1}`, no: i + 1 };
	return labTrack(join(shelf, 'Parts'), `0${i + 1}.flac`, tags, '-i', cut, '-c:a', 'flac');
});
/** An album of three MP3 tracks of steady tones, titled `<name> 1` to `<name> 3`. */
function toneAlbum(dir, album, name, { frequencies, seconds, bitrate }) {
	frequencies.forEach((frequency, i) =>
		labTrack(
			dir,
			`0${i + 1}.mp3`,
			{ album, title: `${name} ${i + 1}`, no: i + 1 },
			...['-f', 'lavfi', '-i', `sine=f=${frequency}:d=${seconds}`, '-c:a', 'libmp3lame', '-b:a', bitrate]
		)
	);
}
// Longer tracks: a 10 s seek after the history's first pass still leaves the track playing at its next.
toneAlbum(join(shelf, 'Long Tones'), 'Long Tones', 'Long', {
	frequencies: [330, 440, 550],
	seconds: 40,
	bitrate: '320k'
});
// Lyrics as taggers store them in MP3 files; markup in them is text.
execFileSync('mid3v2', ['--USLT', ':Stored <i>words</i>:eng', join(shelf, 'Long Tones', '02.mp3')]);
toneAlbum(join(served, 'Far Shore'), 'Far Shore', 'Shore', {
	frequencies: [660, 770, 880],
	seconds: 30,
	bitrate: '128k'
});

function decoded(file) {
	const bytes = execFileSync(
		'ffmpeg',
		['-nostdin', '-loglevel', 'error', '-i', file, '-f', 'f32le', '-ac', '2', '-'],
		{
			maxBuffer: 1 << 28
		}
	);
	return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
}

/** Index of the first sample more than one float step off, or -1 when all agree and the lengths match. */
function firstMismatch(got, want) {
	const n = Math.min(got.length, want.length);
	for (let i = 0; i < n; i++) if (Math.abs(got[i] - want[i]) > Math.abs(want[i]) * 2 ** -22) return i;
	return got.length === want.length ? -1 : n;
}

/** A PulseAudio daemon with one null sink, private to this file: it plays in real time and drops it. */
function startPulse() {
	const dir = join(folder, 'pulse');
	mkdirSync(join(dir, 'runtime'), { recursive: true, mode: 0o700 });
	const socket = join(dir, 'runtime', 'native');
	const child = spawn(
		'pulseaudio',
		[
			'-n',
			'--daemonize=no',
			'--exit-idle-time=-1',
			'--use-pid-file=no',
			'--log-level=error',
			'-L',
			`module-native-protocol-unix socket=${socket}`,
			'-L',
			'module-null-sink'
		],
		{ env: { HOME: dir, XDG_RUNTIME_DIR: join(dir, 'runtime'), PATH: '/usr/bin:/bin' }, stdio: 'ignore' }
	);
	return { child, socket };
}

/** The lyrics service's lookup, in its answer format: one known song, 404 for the others. */
function startLyricsService() {
	const asked = [];
	const server = createServer((req, res) => {
		const query = new URL(req.url, 'http://x').searchParams;
		asked.push(`${query.get('artist_name')} - ${query.get('track_name')}`);
		res.setHeader('content-type', 'application/json');
		if (req.url.startsWith('/api/get') && query.get('track_name') === 'Long 2') {
			res.end(
				JSON.stringify({
					id: 7,
					trackName: 'Long 2',
					artistName: 'Lab',
					albumName: 'Long Tones',
					duration: 40,
					instrumental: false,
					plainLyrics: 'Second tone\nheld long',
					syncedLyrics: '[00:01.00] Second tone\n[00:05.00] held long'
				})
			);
			return;
		}
		res.statusCode = 404;
		res.end(JSON.stringify({ code: 404, name: 'TrackNotFound', message: 'Failed to find specified track' }));
	});
	return new Promise((resolve) =>
		server.listen(0, '127.0.0.1', () =>
			resolve({ server, asked, url: `http://127.0.0.1:${server.address().port}` })
		)
	);
}

const stopServer = (server) => {
	server.closeAllConnections();
	return new Promise((resolve) => server.close(resolve));
};

let pulse;
let mediaServer;
let lyrics;
let app;
/** Ids of the ingested albums and tracks, by title. */
const albumIds = {};
const trackIds = {};
let servedLibrary;

/** Reads the library's albums in, as a new library does. */
async function ingest(libraryId) {
	const jobs = await scanAndIngest(app, libraryId);
	assert.deepEqual(
		jobs.map(({ status, error, errors }) => [status, error, errors]),
		[
			['done', null, []],
			['done', null, []]
		]
	);
}

before(async () => {
	pulse = startPulse();
	mediaServer = startMiniDlna({
		mediaDir: served,
		dir: join(folder, 'minidlna'),
		friendlyName: 'Lab Server'
	});
	await waitFor(() => existsSync(pulse.socket), { what: 'the PulseAudio socket' });
	lyrics = await startLyricsService();
	// Alone, without ALSA's own configuration: that one routes the default device to PulseAudio directly.
	writeFileSync(
		join(folder, 'capture.conf'),
		`pcm.pulsedev { type pulse }\npcm.!default { type file; slave.pcm "pulsedev"; file "${capture}"; format "raw" }\n`
	);
	app = await startApp({
		env: { ALSA_CONFIG_PATH: join(folder, 'capture.conf'), PULSE_SERVER: `unix:${pulse.socket}` }
	});
	await app.waitForHooks();
	await app.reload(
		`localStorage.setItem('service-settings', JSON.stringify({ lrclib: arguments[0] }))`,
		lyrics.url
	);
	await app.session.timeouts(120000);

	const shelfLibrary = await createFolderLibrary(app, shelf, 'Lab Shelf');
	await ingest(shelfLibrary);
	// The server reads its folder after it starts: the library is made once it lists the album whole.
	servedLibrary = await waitFor(
		() =>
			app.inPage(`const { Sources, createUpnpDeviceClient } = hooks;
			  const device = await createUpnpDeviceClient({ url: 'http://127.0.0.1:8200/rootDesc.xml' }).getDeviceDescription();
			  const libraryId = await Sources.createDlnaLibrary({ device, ip: '127.0.0.1', friendlyName: device.friendlyName, lanAvailable: true });
			  const [album] = (await Sources.listDlnaAlbumFolders({ libraryId })).results;
			  const tracks = album ? await Sources.listDlnaFolderTracks({ sourceId: album.sourceId, libraryId }) : [];
			  done(tracks.length === 3 ? libraryId : null);`),
		{ timeout: 60000, interval: 500, what: 'the media server to list its album' }
	);
	await ingest(servedLibrary);

	const ingested = await app.inPage(
		`done({ albums: (await hooks.db.albums.toArray()).map(({ title, albumId }) => [title, albumId]),
		   tracks: (await hooks.db.tracks.toArray()).map(({ title, trackId }) => [title, trackId]) });`
	);
	Object.assign(albumIds, Object.fromEntries(ingested.albums));
	Object.assign(trackIds, Object.fromEntries(ingested.tracks));
	assert.deepEqual(Object.keys(albumIds).sort(), ['Far Shore', 'Long Tones', 'Parts']);
});
after(async () => {
	await app?.stop();
	await mediaServer?.stop();
	if (lyrics) await stopServer(lyrics.server);
	pulse?.child.kill('SIGTERM');
	rmSync(folder, { recursive: true, force: true });
});

const execute = (script, ...args) => app.session.execute(script, ...args);
const textOf = (css) =>
	execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null;`);
async function click(css) {
	const ready = `const e = document.querySelector(${JSON.stringify(css)}); return !!e && !e.disabled;`;
	await waitFor(() => execute(ready), { what: `${css} enabled` });
	await app.session.click(await app.session.find(css));
}
async function go(path, shown) {
	await app.goto(path);
	await waitFor(() => execute(`return !!document.querySelector(${JSON.stringify(shown)});`), { what: path });
}
const native = async (cmd, args) => {
	const reply = await app.invoke(cmd, args);
	assert.equal(reply.ok, true, `${cmd}: ${reply.error}`);
	return reply.value;
};
const history = () =>
	app.run(
		`done((await window.__halvixTest.db.playbackHistory.toArray())
			.map(({ trackId, playbackPercentage }) => ({ trackId, playbackPercentage })));`
	);
const lastHistoryTrack = async () => (await history()).at(-1)?.trackId;

test('an album played from its screen runs through gaplessly while the mini player follows', async () => {
	await go(`/app/album/${albumIds.Parts}`, '#album-actions [aria-label=Play]');
	await click('#album-actions [aria-label=Play]');
	const seen = [];
	await waitFor(
		async () => {
			const title = await textOf('[data-testid=now-playing-title]');
			if (title && seen.at(-1) !== title) seen.push(title);
			return seen.at(-1) === 'Part 3' && (await native('get_transport_info')).state === 'STOPPED';
		},
		{ timeout: 30000, interval: 20, what: 'the album to play through' }
	);
	assert.deepEqual(seen, ['Part 1', 'Part 2', 'Part 3']);
	const joined = Float32Array.from(partFiles.flatMap((file) => Array.from(decoded(file))));
	// The player is done before the device has taken its last samples.
	await waitFor(() => statSync(capture).size >= joined.length * 4, {
		what: 'the last samples on the device'
	});
	const bytes = readFileSync(capture);
	const captured = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
	assert.equal(captured.length, joined.length);
	assert.equal(firstMismatch(captured, joined), -1);
});

test('pause acts from the mini player, seek, pause and volume from the full player, and the history keeps only plays above the threshold', async () => {
	await go(`/app/album/${albumIds['Long Tones']}`, '#album-actions [aria-label=Play]');
	await click('#album-actions [aria-label=Play]');
	await waitFor(async () => (await textOf('[data-testid=now-playing-title]')) === 'Long 1', {
		what: 'Long 1'
	});
	await click('[data-testid=player-bar] [aria-label=Pause]');
	await waitFor(async () => (await native('get_transport_info')).state === 'PAUSED', {
		what: 'the pause from the mini player'
	});
	await click('[data-testid=player-bar] [aria-label=Play]');
	await waitFor(async () => (await native('get_transport_info')).state === 'PLAYING', {
		what: 'the play from the mini player'
	});

	await click('[data-testid=now-playing]');
	// The full player opens a moment after the click: until it does there is no format line at all.
	await waitFor(async () => Boolean(await textOf('[data-testid=full-player] [data-testid=track-format]')), {
		what: 'the full player'
	});
	assert.equal(
		await textOf('[data-testid=full-player] [data-testid=track-format]'),
		'MP3 - 44.1KHz - 320Kbits'
	);

	await waitFor(async () => (await lastHistoryTrack()) === trackIds['Long 1'], {
		timeout: 15000,
		what: 'a history entry'
	});
	const before = (await native('get_position')).position;
	await click('[data-testid=full-player] [title="Seek forward 10s"]');
	await waitFor(async () => (await native('get_position')).position >= before + 10, { what: 'the seek' });

	await click('[data-testid=full-player] [aria-label=Pause]');
	await waitFor(async () => (await native('get_transport_info')).state === 'PAUSED', { what: 'the pause' });
	await click('[data-testid=full-player] [aria-label=Play]');
	await waitFor(async () => (await native('get_transport_info')).state === 'PLAYING', { what: 'the play' });

	await execute(`window.dispatchEvent(new KeyboardEvent('keyup', { key: '-', altKey: true }));`);
	await waitFor(async () => Math.round((await native('get_volume')).volume) === 98, {
		what: 'the volume step'
	});

	await waitFor(async () => (await history()).at(-1)?.playbackPercentage >= 40, {
		timeout: 15000,
		what: 'the play above the threshold'
	});
	await click('[data-testid=full-player] [aria-label="Next track"]');
	await waitFor(async () => (await lastHistoryTrack()) === trackIds['Long 2'], {
		timeout: 15000,
		what: 'Long 2 heard'
	});
	// Skipped before the next pass gives it any figures: it stays below the threshold.
	await click('[data-testid=full-player] [aria-label="Next track"]');
	await waitFor(async () => (await lastHistoryTrack()) === trackIds['Long 3'], {
		timeout: 15000,
		what: 'Long 3 heard'
	});
	const longTones = ['Long 1', 'Long 2', 'Long 3'].map((title) => trackIds[title]);
	const longPlays = (await history()).filter(({ trackId }) => longTones.includes(trackId));
	assert.deepEqual(
		longPlays.map(({ trackId }) => trackId),
		[trackIds['Long 1'], trackIds['Long 3']]
	);
	// A folder on this machine needs no offline copy: the full player, long on Long 3, offers none.
	assert.equal(
		await execute(
			'return !!document.querySelector(\'[data-testid=player-actions] [aria-label="Toggle Offline"]\');'
		),
		false
	);

	await go('/app/history', '[data-testid=history-list]');
	const titles = await execute(
		'return [...document.querySelectorAll("[data-testid=history-list] [data-testid=track-title]")].map((e) => e.textContent.trim());'
	);
	assert.deepEqual(titles.slice(0, 2), ['Long 3', 'Long 1']);
});

test('the queue plays from an entry without changing its length', async () => {
	await go('/app/queue', '[data-testid=queue-list]');
	await click('[data-testid=queue-list] li:nth-child(2) [title="Enqueue from here"]');
	await waitFor(async () => (await native('get_current_track')).track?.id === trackIds['Long 2'], {
		what: 'Long 2'
	});
	assert.equal(await execute('return window.__halvixTest.Playback.PlayQueue.length;'), 3);
});

test('the lyrics panel shows the lyrics the file carries, fetches from the lyrics service and reports none found', async () => {
	await go('/app/player', '[data-testid=full-player]');
	await waitFor(async () => (await textOf('[data-testid=now-playing-title]')) === 'Long 2', {
		what: 'Long 2'
	});
	await app.session.click(await app.session.find('[data-testid=player-actions] button[aria-pressed]'));
	await waitFor(async () => (await textOf('[data-testid=lyrics-content]')) === 'Stored <i>words</i>', {
		what: 'the stored lyrics'
	});
	assert.equal(await execute('return localStorage.getItem("showLyrics");'), 'true');

	// The panel slides in from below; its buttons can be pressed once it is in place.
	await waitFor(
		() =>
			execute(
				'return document.querySelector("[data-testid=lyrics-panel]").getBoundingClientRect().top === 0;'
			),
		{ what: 'the panel in place' }
	);
	await click('[data-testid=lyrics-panel] [aria-label="Previous track"]');
	await waitFor(async () => (await textOf('[data-testid=lyrics-title]')) === 'Long 1', { what: 'Long 1' });
	await click('[data-testid=btn-fetch-lyrics]');
	await waitFor(
		async () => (await textOf('[data-testid=lyrics-error]')) === 'No lyrics found for "Lab - Long 1"',
		{
			what: 'the none-found text'
		}
	);

	// The lyrics store holds what the service found for Long 2 once it is fetched there.
	await app.inPage('await hooks.db.lyrics.delete(args[0]); done(true);', trackIds['Long 2']);
	await click('[data-testid=lyrics-panel] [aria-label="Next track"]');
	await waitFor(async () => (await textOf('[data-testid=lyrics-title]')) === 'Long 2', {
		what: 'Long 2 again'
	});
	await waitFor(() => execute('return !!document.querySelector("[data-testid=btn-fetch-lyrics]");'), {
		what: 'the empty state'
	});
	await click('[data-testid=btn-fetch-lyrics]');
	await waitFor(async () => (await textOf('[data-testid=lyrics-content]')) === 'Second tone\nheld long', {
		what: 'the fetched lyrics'
	});
	assert.deepEqual(lyrics.asked, ['Lab - Long 1', 'Lab - Long 2']);
	await click('[aria-label="Close Lyrics"]');
	await waitFor(() => execute('return !document.querySelector("[data-testid=lyrics-panel]");'), {
		what: 'closed'
	});
	assert.equal(await execute('return localStorage.getItem("showLyrics");'), 'false');
});

test('an album of the media server kept offline plays from its copies with the server gone; removing them asks first', async () => {
	const tracksFolder = join(localDataDir(app.profile), 'tracks');
	const shore = ['Shore 1', 'Shore 2', 'Shore 3'].map((title) => trackIds[title]);
	const toggle = '#album-actions [aria-label="Toggle Offline"]';
	const state = () =>
		execute(`return document.querySelector(${JSON.stringify(toggle)})?.dataset.offlineState;`);
	await go(`/app/album/${albumIds['Far Shore']}`, toggle);
	assert.equal(await state(), 'no');
	await click(toggle);
	await waitFor(async () => (await state()) === 'yes', { timeout: 30000, what: 'the offline copies' });
	for (const trackId of shore) assert.equal(existsSync(join(tracksFolder, trackId)), true, trackId);

	await mediaServer.stop();
	mediaServer = undefined;
	await waitFor(
		() =>
			execute(
				`return !!document.querySelector('a[href="/app/library/${encodeURIComponent(servedLibrary)}"]');`
			),
		// The availability checks run every five seconds, each waiting out its ping.
		{ timeout: 30000, what: 'the library shown offline' }
	);
	await click('#album-actions [aria-label=Play]');
	const copies = JSON.stringify(shore.map((trackId) => join(tracksFolder, trackId)));
	await waitFor(
		async () => JSON.stringify((await native('get_playlist')).tracks.map(({ url }) => url)) === copies,
		{ what: 'the copies handed to the player' }
	);
	await waitFor(async () => (await native('get_current_track')).track?.id === shore[0], { what: 'Shore 1' });
	assert.equal((await native('get_transport_info')).state, 'PLAYING');
	// The full player offers the copy of an album of the media server, as its screen does.
	await go(
		'/app/player',
		'[data-testid=player-actions] [aria-label="Toggle Offline"][data-offline-state=yes]'
	);
	await go(`/app/album/${albumIds['Far Shore']}`, toggle);

	await answeredDialogs(app);
	await answerDialogs(app, ['No']);
	await click(toggle);
	await waitFor(async () => (await answeredDialogs(app)).length === 1, { what: 'the question' });
	assert.equal(await state(), 'yes');
	assert.equal(existsSync(join(tracksFolder, shore[0])), true);

	await answerDialogs(app, ['Yes']);
	await click(toggle);
	await waitFor(async () => (await state()) === 'no', { what: 'the copies removed' });
	const [question] = await answeredDialogs(app);
	assert.match(JSON.stringify(question), /Do you really want to remove offline data\?/);
	for (const trackId of shore) assert.equal(existsSync(join(tracksFolder, trackId)), false, trackId);
});
