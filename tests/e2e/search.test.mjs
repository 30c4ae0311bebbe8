// The search screen in the real engine: a library whose folder exists and one whose folder is gone, the
// index built at page load, and queries typed into the search box as the user types them.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/harness.mjs';

const origin = 'app://localhost';
const app = await startApp();
const nearFolder = mkdtempSync(join(tmpdir(), 'halvix-search-near-'));
after(async () => {
	await app.stop();
	rmSync(nearFolder, { recursive: true, force: true });
});
const library = (libraryId, rootPath, pathAvailable) => ({
	libraryId,
	type: 'filesystem',
	enabled: true,
	friendlyName: libraryId,
	rootPath,
	pathAvailable
});
const album = (albumId, libraryId) => ({
	albumId,
	indexType: 'album',
	title: albumId,
	albumartist: 'Quiet Artist',
	artistId: 'artist-quiet',
	libraryId,
	libraryIds: [libraryId],
	tracks: 2
});
const track = (trackId, albumId, title) => ({
	trackId,
	indexType: 'track',
	albumId,
	artistId: 'artist-quiet',
	title,
	artist: 'Quiet Artist',
	album: albumId,
	track: { no: 1, of: 2 }
});

before(async () => {
	await app.waitForHooks();
	const seeded = await app.run(
		`const [libraries, albums, tracks] = args;
		 const { LibraryRegistry, db } = window.__halvixTest;
		 for (const record of libraries) LibraryRegistry.addLibrary(record);
		 await db.albums.bulkPut(albums);
		 await db.tracks.bulkPut(tracks);
		 return db.tracks.count();`,
		[library('near', nearFolder, true), library('far', '/nonexistent/halvix-search-far', false)],
		[album('album-near', 'near'), album('album-far', 'far')],
		[
			track('near-1', 'album-near', 'Amber Lantern'),
			track('near-2', 'album-near', 'Amber Harbor'),
			track('far-1', 'album-far', 'Amber Meadow'),
			track('far-2', 'album-far', 'Cobalt Meadow')
		]
	);
	assert.equal(seeded, 4);
});

const all = (css, read = 'e.textContent.trim()') =>
	app.session.execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => ${read});`);
const rowTitles = () => all('[data-testid="track-title"]');

// A fresh page load builds the index from what the database holds, as at start-up.
async function search(text) {
	await app.session.navigate(`${origin}/app`);
	const enabled =
		'const box = document.querySelector("[data-testid=search-input]"); return !!box && !box.disabled;';
	await waitFor(() => app.session.execute(enabled), { what: 'search index ready' });
	await app.session.type(await app.session.find('[data-testid="search-input"]'), text);
	// Typing can pause between letters for longer than the debounce: wait for the whole query.
	await waitFor(async () => new URL(await app.session.url()).searchParams.get('q') === text, {
		what: 'the results screen'
	});
}

test('hits of the unreachable library are hidden until "Show hidden" forces the app online', async () => {
	await search('amber');
	await waitFor(async () => (await rowTitles()).length === 2, { what: 'reachable rows' });
	assert.deepEqual((await rowTitles()).sort(), ['Amber Harbor', 'Amber Lantern']);
	assert.deepEqual(await all('[data-testid="btn-show-remote"]'), ['Show hidden (1)']);

	await app.session.click(await app.session.find('[data-testid="btn-show-remote"]'));
	await waitFor(async () => (await rowTitles()).length === 3, { what: 'hidden rows shown' });
	assert.ok((await rowTitles()).includes('Amber Meadow'));
	assert.deepEqual(await all('[data-testid="btn-show-remote"]'), []);
	const toggle = await all('[aria-label="Toggle Offline Mode"]', 'e.title');
	assert.match(toggle[0], /Forced Online/);
});

test('a query whose every hit is hidden says so and offers remote content', async () => {
	await search('cobalt');
	await waitFor(async () => (await all('p')).includes('Some libraries are unreachable'), {
		what: 'the unreachable message'
	});
	assert.deepEqual(await rowTitles(), []);
	await app.session.click(await app.session.find('[data-testid="btn-show-remote-empty"]'));
	await waitFor(async () => (await rowTitles()).length === 1, { what: 'the hidden row' });
	assert.deepEqual(await rowTitles(), ['Cobalt Meadow']);
});

test('a query of punctuation only finds nothing and offers nothing', async () => {
	await search('?!');
	await waitFor(async () => (await all('p')).includes('Nothing has been found :/'), {
		what: 'the empty message'
	});
	assert.deepEqual(await all('[data-testid="btn-show-remote-empty"]'), []);
});

test('the screen without a query shows nothing', async () => {
	await app.session.navigate(`${origin}/app/search`);
	await waitFor(() => app.session.execute('return !!document.querySelector("#main-page-content");'), {
		what: 'the shell'
	});
	const content = await app.session.execute(
		'return document.querySelector("#main-page-content").textContent.trim();'
	);
	assert.equal(content, '');
});
