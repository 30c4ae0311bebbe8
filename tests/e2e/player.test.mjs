// The playback screens in the real engine, driving the real native player into an ALSA file device paced
// by a private PulseAudio null sink: an album played from its screen runs through gaplessly (the capture is
// the decoded tracks joined, sample for sample) while the mini player follows; seek, pause and volume act
// from the screens; the history keeps a play above the threshold and drops one below it; the queue plays
// from an entry; the lyrics panel shows, fetches and reports; and an album kept offline plays from its
// copies with its media server gone, its copies removed only after a yes.
//
// The albums live in a media-server library served by a stand-in on 127.0.0.1:8200 (the port such servers
// use), so the file runs in a network namespace of its own; the lyrics service is a loopback stand-in.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
	createReadStream,
	existsSync,
	mkdirSync,
	mkdtempSync,
	readFileSync,
	statSync,
	writeFileSync
} from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { localDataDir, startApp, waitFor } from './lib/harness.mjs';
import { answerDialogs, answeredDialogs } from './lib/dialogs.mjs';

if (!process.env.HALVIX_E2E_OWN_NETWORK) {
	const inner = spawnSync(
		'unshare',
		[
			'--net',
			'sh',
			'-c',
			// A link with a default route into nowhere: the web view counts as online, nothing leaves.
			'ip link set lo up && ip link add halvix0 type veth peer name halvix1 && ' +
				'ip addr add 198.18.0.1/24 dev halvix0 && ip link set halvix0 up && ip link set halvix1 up && ' +
				'ip route add default via 198.18.0.2 && exec "$0" "$@"',
			process.execPath,
			...process.execArgv,
			fileURLToPath(import.meta.url)
		],
		{ stdio: 'inherit', env: { ...process.env, HALVIX_E2E_OWN_NETWORK: '1' } }
	);
	process.exit(inner.status ?? 1);
}

const folder = mkdtempSync(join(tmpdir(), 'halvix-player-'));
const capture = join(folder, 'capture.raw');

function ff(...args) {
	execFileSync('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', ...args]);
}

// One continuous signal cut into three tracks at sample positions that fall on no block boundary.
const parts = [90000, 80001, 84599];
ff(
	'-f',
	'lavfi',
	'-i',
	'aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*1234*t*(1+t/7))|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*97*t):s=44100:d=6',
	'-c:a',
	'pcm_s16le',
	join(folder, 'signal.wav')
);
let from = 0;
parts.forEach((frames, i) => {
	execFileSync('sox', [
		join(folder, 'signal.wav'),
		join(folder, `part${i}.wav`),
		'trim',
		`${from}s`,
		`${frames}s`
	]);
	ff('-i', join(folder, `part${i}.wav`), '-c:a', 'flac', join(folder, `part${i}.flac`));
	from += frames;
});
// Three longer tracks: a 10 s seek after the history's first pass still leaves the track playing at its next.
[330, 440, 550].forEach((frequency, i) =>
	ff(
		'-f',
		'lavfi',
		'-i',
		`sine=f=${frequency}:d=40`,
		'-c:a',
		'libmp3lame',
		'-b:a',
		'320k',
		join(folder, `long${i}.mp3`)
	)
);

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

/** The media server's media URLs, for the files of this test only; a HEAD of its root answers too. */
function startMediaServer() {
	const server = createServer((req, res) => {
		const name = decodeURIComponent(req.url.replace(/^\/MediaItems\//, ''));
		if (!/^[a-z0-9]+\.(flac|mp3)$/.test(name) || !existsSync(join(folder, name))) {
			res.statusCode = req.url === '/' ? 200 : 404;
			res.end();
			return;
		}
		res.setHeader('content-length', statSync(join(folder, name)).size);
		if (req.method === 'HEAD') return res.end();
		createReadStream(join(folder, name)).pipe(res);
	});
	return new Promise((resolve) => server.listen(8200, '127.0.0.1', () => resolve(server)));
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

const LIBRARY = 'dlna-e2e';
const album = (albumId, title) => ({
	albumId,
	title,
	albumartist: 'Lab',
	artistId: 'artist-lab',
	libraryId: LIBRARY,
	libraryIds: [LIBRARY]
});
const track = (trackId, albumId, no, title, file, fields) => ({
	trackId,
	albumId,
	artistId: 'artist-lab',
	title,
	artist: 'Lab',
	album: albumId,
	sourceRef: file,
	sourceType: 'dlna',
	track: { no, of: 3 },
	disk: { no: 1, of: 1 },
	...fields
});
const shortTracks = parts.map((frames, i) =>
	track(`tr-part${i}`, 'al-parts', i + 1, `Part ${i + 1}`, `part${i}.flac`, {
		duration: frames / 44100,
		codec: 'FLAC',
		sampleRate: 44100,
		bitRate: 900000
	})
);
const longTracks = [0, 1, 2].map((i) =>
	track(`tr-long${i}`, 'al-long', i + 1, `Long ${i + 1}`, `long${i}.mp3`, {
		duration: 40,
		codec: 'MPEG 1 Layer 3',
		sampleRate: 44100,
		bitRate: 320000
	})
);

let pulse;
let media;
let lyrics;
let app;
before(async () => {
	pulse = startPulse();
	await waitFor(() => existsSync(pulse.socket), { what: 'the PulseAudio socket' });
	media = await startMediaServer();
	lyrics = await startLyricsService();
	// Alone, without ALSA's own configuration: that one routes the default device to PulseAudio directly.
	writeFileSync(
		join(folder, 'capture.conf'),
		`pcm.pulsedev { type pulse }\npcm.!default { type file; slave.pcm "pulsedev"; file "${capture}"; format "raw" }\n`
	);
	app = await startApp({
		env: { ALSA_CONFIG_PATH: join(folder, 'capture.conf'), PULSE_SERVER: `unix:${pulse.socket}` }
	});
	await waitFor(() => app.session.execute('return !!window.__halvixTest;'), { what: 'test hooks' });
	await app.reload(
		`localStorage.setItem('service-settings', JSON.stringify({ lrclib: arguments[0] }))`,
		lyrics.url
	);
	// The library is not enabled, so no start-up work touches it; the test stands in for the availability
	// monitor and says when its server is reachable.
	const seeded = await app.run(
		`const [albums, tracks] = args;
		 const { LibraryRegistry, db } = window.__halvixTest;
		 LibraryRegistry.addLibrary({ libraryId: '${LIBRARY}', type: 'dlna', friendlyName: 'Lab Server', ip: '127.0.0.1', lanAvailable: true });
		 await db.albums.bulkPut(albums);
		 await db.tracks.bulkPut(tracks);
		 done(true);`,
		[album('al-parts', 'Parts'), album('al-long', 'Long Tones')],
		[...shortTracks, ...longTracks]
	);
	assert.equal(seeded, true);
});
after(async () => {
	await app?.stop();
	if (media) await stopServer(media);
	if (lyrics) await stopServer(lyrics.server);
	pulse?.child.kill('SIGTERM');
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
	await app.run('await window.__halvixTest.goto(args[0]); done(true);', path);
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
	await go('/app/album/al-parts', '#album-actions [aria-label=Play]');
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
	const joined = Float32Array.from(
		parts.flatMap((_, i) => Array.from(decoded(join(folder, `part${i}.flac`))))
	);
	// The player is done before the device has taken its last samples.
	await waitFor(() => statSync(capture).size >= joined.length * 4, {
		what: 'the last samples on the device'
	});
	const bytes = readFileSync(capture);
	const captured = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
	assert.equal(captured.length, joined.length);
	assert.equal(firstMismatch(captured, joined), -1);
});

test('seek, pause and volume act from the full player, and the history keeps only plays above the threshold', async () => {
	await go('/app/album/al-long', '#album-actions [aria-label=Play]');
	await click('#album-actions [aria-label=Play]');
	await waitFor(async () => (await textOf('[data-testid=now-playing-title]')) === 'Long 1', {
		what: 'Long 1'
	});
	await click('[data-testid=now-playing]');
	await waitFor(async () => (await textOf('[data-testid=full-player] [data-testid=track-format]')) !== '', {
		what: 'the full player'
	});
	assert.equal(
		await textOf('[data-testid=full-player] [data-testid=track-format]'),
		'MP3 - 44.1KHz - 320Kbits'
	);

	await waitFor(async () => (await lastHistoryTrack()) === 'tr-long0', {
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
	await waitFor(async () => (await lastHistoryTrack()) === 'tr-long1', {
		timeout: 15000,
		what: 'Long 2 heard'
	});
	// Skipped before the next pass gives it any figures: it stays below the threshold.
	await click('[data-testid=full-player] [aria-label="Next track"]');
	await waitFor(async () => (await lastHistoryTrack()) === 'tr-long2', {
		timeout: 15000,
		what: 'Long 3 heard'
	});
	const longPlays = (await history()).filter(({ trackId }) => trackId.startsWith('tr-long'));
	assert.deepEqual(
		longPlays.map(({ trackId }) => trackId),
		['tr-long0', 'tr-long2']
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
	await waitFor(async () => (await native('get_current_track')).track?.id === 'tr-long1', { what: 'Long 2' });
	assert.equal(await execute('return window.__halvixTest.Playback.PlayQueue.length;'), 3);
});

test('the lyrics panel shows stored lyrics, fetches from the lyrics service and reports none found', async () => {
	await app.run(
		`await window.__halvixTest.db.lyrics.put({ trackId: 'tr-long1', content: 'Stored <i>words</i>', language: 'en', createdAt: 'x', updatedAt: 'x' });
		 done(true);`
	);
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
	await app.run(`await window.__halvixTest.db.lyrics.delete('tr-long1'); done(true);`);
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

test('an album kept offline plays from its copies with its server gone; removing them asks first', async () => {
	const tracksFolder = join(localDataDir(app.profile), 'tracks');
	const toggle = '#album-actions [aria-label="Toggle Offline"]';
	const state = () =>
		execute(`return document.querySelector(${JSON.stringify(toggle)})?.dataset.offlineState;`);
	await go('/app/album/al-long', toggle);
	assert.equal(await state(), 'no');
	await click(toggle);
	await waitFor(async () => (await state()) === 'yes', { timeout: 30000, what: 'the offline copies' });
	for (const { trackId } of longTracks) assert.equal(existsSync(join(tracksFolder, trackId)), true, trackId);

	await stopServer(media);
	media = undefined;
	await app.run(
		`window.__halvixTest.LibraryRegistry.updateLibrary('${LIBRARY}', { lanAvailable: false }); done(true);`
	);
	await waitFor(() => execute(`return !!document.querySelector('a[href="/app/library/${LIBRARY}"]');`), {
		what: 'the library shown offline'
	});
	await click('#album-actions [aria-label=Play]');
	const copies = JSON.stringify(longTracks.map(({ trackId }) => join(tracksFolder, trackId)));
	await waitFor(
		async () => JSON.stringify((await native('get_playlist')).tracks.map(({ url }) => url)) === copies,
		{
			what: 'the copies handed to the player'
		}
	);
	await waitFor(async () => (await native('get_current_track')).track?.id === 'tr-long0', { what: 'Long 1' });
	assert.equal((await native('get_transport_info')).state, 'PLAYING');

	await answeredDialogs(app);
	await answerDialogs(app, ['No']);
	await click(toggle);
	await waitFor(async () => (await answeredDialogs(app)).length === 1, { what: 'the question' });
	assert.equal(await state(), 'yes');
	assert.equal(existsSync(join(tracksFolder, 'tr-long0')), true);

	await answerDialogs(app, ['Yes']);
	await click(toggle);
	await waitFor(async () => (await state()) === 'no', { what: 'the copies removed' });
	const [question] = await answeredDialogs(app);
	assert.match(JSON.stringify(question), /Do you really want to remove offline data\?/);
	for (const { trackId } of longTracks) assert.equal(existsSync(join(tracksFolder, trackId)), false, trackId);
});
