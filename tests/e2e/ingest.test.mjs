// A local folder becomes a library in the real engine: its scan and ingest jobs run, its albums show on
// the library's browse screen and in search (the index is rebuilt when the ingest ends), and the album
// screen plays its first track through the native player onto an ALSA file device.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/harness.mjs';
import { fileCaptureDevice } from './lib/alsa-capture.mjs';
import { TONE_ALBUMS, writeToneAlbums } from './lib/media-files.mjs';
import { createFolderLibrary, playAlbumByTitle, scanAndIngest } from './lib/libraries.mjs';

const folder = mkdtempSync(join(tmpdir(), 'halvix-ingest-'));
const root = join(folder, 'music');
const { capture, env: captureEnv } = fileCaptureDevice(folder);

writeToneAlbums(root, TONE_ALBUMS, { seconds: 1 });

let app;
const execute = (script, ...args) => app.session.execute(script, ...args);
const all = (css) =>
	execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent.trim());`);

let libraryId;
before(async () => {
	app = await startApp({
		env: captureEnv
	});
	await app.session.navigate('app://localhost/app/settings');
	await app.waitForHooks();
	await app.session.timeouts(120000);
	libraryId = await createFolderLibrary(app, root, 'Fixtures');
});
after(async () => {
	await app?.stop();
	rmSync(folder, { recursive: true, force: true });
});

test('the scan and ingest jobs of a new folder library store its albums and rebuild the index', async () => {
	const jobs = await scanAndIngest(app, libraryId);
	assert.deepEqual(jobs, [
		{
			type: 'scan',
			status: 'done',
			result: { scanned: { albums: 2 }, added: { albums: 2 }, skipped: 0, missing: 0, resolved: 0 },
			errors: [],
			error: null
		},
		{ type: 'ingest', status: 'done', result: null, errors: [], error: null }
	]);
	const stored = await app.inPage(
		`const { db } = window.__halvixTest;
		 const folders = await db.folders.toArray();
		 const albums = await db.albums.orderBy('albumId').toArray();
		 const workers = window.__halvixTest.TagReading.parsingWorkers();
		 return { synced: folders.map((f) => f.synced), albums: albums.map((a) => [a.title, a.albumartist, a.tracks]).sort(), workers };`
	);
	// The tag parsers' workers go with the job that held them, and their memory with them.
	assert.deepEqual(stored, {
		workers: 0,
		synced: [2, 2],
		albums: [
			['Deep Field', 'Basalt Trio', 1],
			['Glass Hours', 'Quartz Choir', 2]
		]
	});
});

test('the library browse screen shows its albums', async () => {
	await app.goto(`/app/browse/library/${encodeURIComponent(libraryId)}`);
	await waitFor(async () => (await all('[data-testid="album-title-link"]')).length === 2, {
		what: 'two album cards'
	});
	assert.deepEqual((await all('[data-testid="album-title-link"]')).sort(), ['Deep Field', 'Glass Hours']);
});

test('search finds the ingested tracks without a reload', async () => {
	await app.goto('/app');
	const box = '[data-testid="search-input"]';
	await waitFor(() => execute(`const b = document.querySelector('${box}'); return !!b && !b.disabled;`), {
		what: 'the search box'
	});
	await app.session.type(await app.session.find(box), 'prism');
	await waitFor(async () => (await all('[data-testid="track-title"]')).length === 2, { what: 'two hits' });
	assert.deepEqual((await all('[data-testid="track-title"]')).sort(), ['Dawn Prism', 'Noon Prism']);
});

test('the album screen plays its first track through the native player', async () => {
	await playAlbumByTitle(app, 'Glass Hours');
	const first = join(root, 'Quartz Choir/Glass Hours/01 Dawn Prism.flac');
	await waitFor(
		async () => {
			const playlist = await app.invoke('get_playlist');
			return playlist.ok && playlist.value.tracks[0]?.url === first;
		},
		{ what: 'the first track in the native playlist' }
	);
	await waitFor(() => existsSync(capture) && statSync(capture).size > 0, { what: 'samples on the device' });
});
