// Playback in the real executable: the decoder's libraries loaded only by the first play; the page's play
// queue hands a track ingested from a folder library to the native player, which writes its samples to an
// ALSA file device; volume steps stop at 100; a song of an unreachable folder is named and added nowhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, statSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { decoderLibraries, smbLibraries, startApp, waitFor } from './lib/harness.mjs';
import { fileCaptureDevice } from './lib/alsa-capture.mjs';
import { createFolderLibrary, scanAndIngest } from './lib/libraries.mjs';
import { ffmpeg, metadataArgs } from './lib/media-files.mjs';

const folder = mkdtempSync(join(tmpdir(), 'halvix-playback-'));
const { capture, env: captureEnv } = fileCaptureDevice(folder);
const music = join(folder, 'music');
const song = join(music, 'Tones', '01.flac');
mkdirSync(join(music, 'Tones'), { recursive: true });
ffmpeg(
	...['-f', 'lavfi', '-i', 'sine=f=440:d=1', '-c:a', 'flac'],
	...metadataArgs({ title: 'A4', artist: 'Lab', album_artist: 'Lab', album: 'Tones', track: '1/1' }),
	song
);

let app;
let libraryId;
let trackId;
before(async () => {
	app = await startApp({
		env: captureEnv
	});
	await app.session.navigate('app://localhost/app/settings');
	await app.waitForHooks();
	libraryId = await createFolderLibrary(app, music, 'Tones');
	const jobs = await scanAndIngest(app, libraryId);
	assert.deepEqual(
		jobs.map(({ status }) => status),
		['done', 'done']
	);
	trackId = await app.run(
		`done((await window.__halvixTest.db.tracks.filter((t) => t.title === 'A4').first()).trackId);`
	);
});
after(() => app.stop());

const playNow = (trackId) =>
	app.run(
		`const { db, Playback } = window.__halvixTest;
		 const result = await Playback.playNow(await db.tracks.get(args[0]));
		 done({ result, queue: Playback.PlayQueue.map(({ trackId, href }) => ({ trackId, href })) });`,
		trackId
	);

test('a start, a folder scan and its ingest load neither the decoder libraries nor the SMB ones', () => {
	assert.deepEqual(app.mappedFiles(decoderLibraries), []);
	assert.deepEqual(app.mappedFiles(smbLibraries), []);
});

test('playNow hands the track to the native player as a plain path, and its samples reach the device', async () => {
	const { result, queue } = await playNow(trackId);
	assert.deepEqual(result, { currentIndex: 0, playing: false });
	assert.deepEqual(queue, [{ trackId, href: `file://${song}` }]);
	const playlist = await app.invoke('get_playlist');
	assert.equal(playlist.ok, true);
	assert.deepEqual(
		playlist.value.tracks.map(({ url, id, title }) => ({ url, id, title })),
		[{ url: song, id: trackId, title: 'A4' }]
	);
	await waitFor(() => existsSync(capture) && statSync(capture).size > 0, { what: 'samples on the device' });
	assert.ok(app.mappedFiles(decoderLibraries).some((path) => path.includes('/libavformat.so')));
});

test('volume steps through the native player stop at 100', async () => {
	const cases = [
		[99, 2, 100],
		[100, 2, 100],
		[1, -2, 0]
	];
	for (const [volume, delta, after] of cases) {
		assert.equal((await app.invoke('set_volume', { volume })).ok, true);
		const step = await app.run(`done(await window.__halvixTest.Playback.adjustVolume(args[0]));`, delta);
		assert.deepEqual(step, { before: volume, after }, `${volume} ${delta}`);
	}
});

test('a track whose folder is unreachable is named, and leaves queue and player as they were', async () => {
	await app.run(
		`window.__halvixTest.LibraryRegistry.updateLibrary(args[0], { rootPath: args[1], pathAvailable: false });
		 done(true);`,
		libraryId,
		join(folder, 'gone')
	);
	const { result, queue } = await playNow(trackId);
	assert.deepEqual(result, { currentIndex: 0, playing: false });
	assert.deepEqual(queue, [{ trackId, href: `file://${song}` }]);
	assert.deepEqual(
		(await app.invoke('get_playlist')).value.tracks.map(({ id }) => id),
		[trackId]
	);
	assert.deepEqual(
		await app.session.execute('return window.__halvixTest.errorList.list.map(({ message }) => message);'),
		['Not added to the queue: "A4"']
	);
});
