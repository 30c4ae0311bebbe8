// Matches made by hand, in the real app, on albums of a media server that then gives them other container
// ids (as a server renumbers its albums after a rebuild), as if their folders were renamed. On a stand-in
// server, an album whose first read from its new container fails with 503 waits through that Refresh, and
// the next Refresh reads it with its match and date. On a real MiniDLNA that rebuilds its database without
// one album's folder, every later album moves into the container the one before it had, its files under
// the numbers the other's had: each album left keeps its own match and date through Refresh and "Reset
// library"; albums "Reset library" read by the listing from before such a rebuild are each read where the
// server lists them once it rebuilds again. The servers answer on the fixed port 8200, one after the other,
// so the file runs in a network namespace of its own; the MusicBrainz stand-in answers on loopback inside it.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startMusicBrainzStandIn } from '../../scripts/musicbrainz-stand-in.mjs';
import { answerDialogs } from './lib/dialogs.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { albumFolder, matchByHand } from './lib/hand-match.mjs';
import { createDlnaLibrary, runLibraryJobs, scanAndIngest } from './lib/libraries.mjs';
import { startMiniDlna } from './lib/minidlna.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';
import { ALBUM_CONTAINER, startScriptedMediaServer } from './lib/scripted-media-server.mjs';

runInOwnNetwork(import.meta.url);

const root = mkdtempSync(join(tmpdir(), 'halvix-dlna-renumbered-'));
const dir = join(root, 'Harbour Lights');
albumFolder(dir, {
	title: 'Harbour Lights',
	albumartist: 'Marlow Finch',
	year: 2001,
	tracks: ['Opening', 'Intro', 'North Wind', 'Unreleased']
});
const files = readdirSync(dir)
	.sort()
	.map((name) => join(dir, name));
const albums = new Map([[1, { title: 'Harbour Lights', files }]]);
const server = await startScriptedMediaServer({
	albums,
	order: [1],
	friendlyName: 'Renumbering Shelf',
	udn: 'uuid:4d696e69-444c-164e-9d41-00000000c3d4'
});
const standIn = await startMusicBrainzStandIn();
let app = await startApp();
after(async () => {
	await app.stop();
	await standIn.close();
	await server.stop();
	rmSync(root, { recursive: true, force: true });
});

/** Makes the app ready for a test: its hooks in, and the page pointed at the MusicBrainz stand-in. */
async function prepareApp() {
	await app.waitForHooks();
	await app.session.timeouts(120000);
	// The service addresses are read when the page loads.
	await app.reload(`localStorage.setItem('service-settings', JSON.stringify(arguments[0]))`, {
		musicbrainzApi: standIn.musicbrainzApi,
		coverArtArchive: standIn.coverArtArchive
	});
}

/** Waits until the media server of the library lists `count` albums; resolves with them. */
async function serverLists(libraryId, count) {
	const list = () =>
		app.inPage(
			'return (await hooks.Sources.listDlnaAlbumFolders({ libraryId: args[0] })).results;',
			libraryId
		);
	await waitFor(async () => (await list()).length === count, {
		timeout: 60000,
		interval: 500,
		what: `the media server to list ${count} albums`
	});
	return list();
}

test('a hand-matched album whose new container fails its first read keeps its match and date through two Refreshes', async () => {
	await prepareApp();
	const libraryId = await createDlnaLibrary(app, server.location);
	for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);
	const albumId = await app.inPage('return (await hooks.db.albums.toCollection().primaryKeys())[0];');
	const { count } = await matchByHand(app, albumId);
	assert.equal(count, '3/4 tracks matched');

	const facts = `const a = await hooks.db.albums.get(args[0]);
		const tracks = await hooks.listAlbumTracks({ albumId: args[0] });
		return a && { release: a.musicbrainz_albumid, createdAt: a.createdAt, folders: a.sourceIds,
			tracksOnFolder: tracks.filter((t) => t.sourceId === a.sourceId).length };`;
	const before = await app.inPage(facts, albumId);
	const folder = (n) => `dlna::${libraryId}::${ALBUM_CONTAINER}$${n}`;
	assert.deepEqual(before, {
		release: '4482a5f1-e02b-454c-a1aa-d52456c556e4',
		createdAt: before.createdAt,
		folders: [folder(1)],
		tracksOnFolder: 4
	});

	// The server gives the album the container id 2, and answers the first look into it with 503.
	albums.set(2, albums.get(1));
	server.state.order = [2];
	let refused = 0;
	server.state.misbehave = {
		unavailable: (objectId) => objectId === `${ALBUM_CONTAINER}$2` && refused++ === 0
	};
	const refresh = () => runLibraryJobs(app, libraryId, 'btn-library-refresh', ['scan', 'ingest', 'enrich']);
	const first = await refresh();
	assert.equal(refused, 1, 'the first read of the new container was refused');
	assert.deepEqual(await app.inPage(facts, albumId), before, 'the album waits for its folder to be read');
	assert.deepEqual(first.slice(0, 2), ['done', 'done']);

	assert.deepEqual(await refresh(), ['done', 'done', 'done']);
	assert.deepEqual(await app.inPage(facts, albumId), { ...before, folders: [folder(2)] });
	const stored = await app.inPage('return (await hooks.db.albums.toCollection().primaryKeys());');
	assert.deepEqual(stored, [albumId]);
	await server.stop();
});

/**
 * Albums alike as those of one collection often are, as many tracks of the same lengths, written as a
 * folder each below `music`; their titles and album artists.
 */
function writeAlikeShelf(music, count) {
	const shelf = [
		{ title: 'Harbour Lights', albumartist: 'Marlow Finch' },
		{ title: 'Quiet Orchard', albumartist: 'Elsa Varden' },
		...Array.from({ length: count - 2 }, (_, i) => ({
			title: `Album ${i + 3}`,
			albumartist: `Artist ${i + 3}`
		}))
	];
	for (const album of shelf)
		albumFolder(join(music, album.title), { ...album, tracks: ['One', 'Two'], seconds: (i) => 1 + i });
	return shelf;
}

test('albums of a real media server matched by hand keep their own matches and dates once it rebuilds its database without one of them, through Refresh and "Reset library"', async (t) => {
	// The stand-in leaves the port to the real server, whether or not the test before it passed; a new app,
	// whose database holds none of the albums of the test before.
	await server.stop();
	await app.stop();
	app = await startApp();
	await prepareApp();
	const music = join(root, 'music');
	const shelf = writeAlikeShelf(music, 7);
	const serverDir = join(root, 'minidlna');
	let media = startMiniDlna({ mediaDir: music, dir: serverDir, friendlyName: 'Rebuilt Shelf' });
	t.after(() => media.stop());
	await media.ready;
	const libraryId = await createDlnaLibrary(app, 'http://127.0.0.1:8200/rootDesc.xml');
	const listed = (count) => serverLists(libraryId, count);
	await listed(shelf.length);
	for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);

	/** Each album of the library by title: its container, match and date. */
	const facts = () =>
		app.inPage(
			`const albums = await hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).toArray();
			 return Object.fromEntries(albums.map((a) => [a.title, { container: a.sourceId.split('::').pop(),
				release: a.musicbrainz_albumid ?? null, source: a.musicbrainz.source ?? null, createdAt: a.createdAt,
				tracks: a.tracks }]));`,
			libraryId
		);
	const ingested = await facts();
	assert.deepEqual(Object.keys(ingested).sort(), shelf.map(({ title }) => title).sort());
	for (const title of ['Harbour Lights', 'Quiet Orchard']) {
		const albumId = await app.inPage(
			'return (await hooks.db.albums.filter((a) => a.title === args[0]).first()).albumId;',
			title
		);
		await matchByHand(app, albumId);
	}
	const matched = await facts();
	assert.equal(matched['Harbour Lights'].source, 'api');
	assert.equal(matched['Quiet Orchard'].source, 'api');

	// The album the server met first goes, so every other one moves. MiniDLNA writes the numbers of a
	// container's children in hexadecimal.
	const number = (container) => Number.parseInt(container.split('$').pop(), 16);
	const [gone] = Object.entries(matched).sort(([, a], [, b]) => number(a.container) - number(b.container))[0];
	rmSync(join(music, gone), { recursive: true });
	await media.stop();
	media = startMiniDlna({ mediaDir: music, dir: serverDir, friendlyName: 'Rebuilt Shelf', rebuild: true });
	await media.ready;
	await listed(shelf.length - 1);

	const { [gone]: _, ...left } = matched;
	const refresh = () => runLibraryJobs(app, libraryId, 'btn-library-refresh', ['scan', 'ingest', 'enrich']);
	assert.deepEqual(await refresh(), ['done', 'done', 'done']);
	const refreshed = await facts();
	const moved = Object.keys(left).filter((title) => refreshed[title]?.container !== left[title].container);
	assert.ok(moved.length > 0, 'the rebuilt server gave albums other containers');
	const kept = (stored) =>
		Object.fromEntries(Object.entries(stored).map(([title, { container: _, ...fact }]) => [title, fact]));
	assert.deepEqual(kept(refreshed), kept(left), 'each album keeps its own match and date through Refresh');

	await answerDialogs(app, ['Yes']);
	assert.deepEqual(await runLibraryJobs(app, libraryId, 'btn-library-reset', ['ingest', 'enrich']), [
		'done',
		'done'
	]);
	assert.deepEqual(kept(await facts()), kept(left), 'and through "Reset library"');
});

test('albums of a real media server read by "Reset library" from the listing before it rebuilt its database are each read where the server lists them once it rebuilds again', async (t) => {
	await app.stop();
	app = await startApp();
	await prepareApp();
	const music = join(root, 'reset-music');
	const shelf = writeAlikeShelf(music, 3);
	const serverDir = join(root, 'reset-minidlna');
	const rebuilt = async (count) => {
		await media.stop();
		media = startMiniDlna({ mediaDir: music, dir: serverDir, friendlyName: 'Reset Shelf', rebuild: true });
		await media.ready;
		return serverLists(libraryId, count);
	};
	let media = startMiniDlna({ mediaDir: music, dir: serverDir, friendlyName: 'Reset Shelf' });
	t.after(() => media.stop());
	await media.ready;
	const libraryId = await createDlnaLibrary(app, 'http://127.0.0.1:8200/rootDesc.xml');
	// MiniDLNA writes the numbers of a container's children in hexadecimal.
	const number = ({ id }) => Number.parseInt(id.split('$').pop(), 16);
	const [first] = (await serverLists(libraryId, shelf.length)).sort((a, b) => number(a) - number(b));
	for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);
	const others = shelf.map(({ title }) => title).filter((title) => title !== first.title);
	for (const title of others) {
		const albumId = await app.inPage(
			'return (await hooks.db.albums.filter((a) => a.title === args[0]).first()).albumId;',
			title
		);
		await matchByHand(app, albumId);
	}
	/** By the album tag its tracks carry, each album's container, match and date. */
	const facts = () =>
		app.inPage(
			`const albums = await hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).toArray();
			 const facts = await Promise.all(albums.map(async (a) => {
				const tracks = await hooks.listAlbumTracks({ albumId: a.albumId });
				return [tracks[0].album, { container: a.sourceId.split('::').pop(), release: a.musicbrainz_albumid ?? null,
					createdAt: a.createdAt, fromContainer: tracks.every((t) => t.sourceId === a.sourceId) }];
			 }));
			 return Object.fromEntries(facts);`,
			libraryId
		);
	const matched = await facts();

	// The album the server met first leaves it and every other one moves, which "Reset library" reads by the
	// listing from before; then it comes back, and every album is where it was at first.
	const aside = join(root, 'reset-aside');
	renameSync(join(music, first.title), aside);
	await rebuilt(shelf.length - 1);
	await answerDialogs(app, ['Yes']);
	assert.deepEqual(await runLibraryJobs(app, libraryId, 'btn-library-reset', ['ingest', 'enrich']), [
		'done',
		'done'
	]);
	renameSync(aside, join(music, first.title));
	const listing = await rebuilt(shelf.length);
	const refresh = () => runLibraryJobs(app, libraryId, 'btn-library-refresh', ['scan', 'ingest', 'enrich']);
	assert.deepEqual(await refresh(), ['done', 'done', 'done']);

	const refreshed = await facts();
	assert.deepEqual(
		Object.fromEntries(Object.entries(refreshed).map(([tag, { container }]) => [tag, container])),
		Object.fromEntries(listing.map(({ id, title }) => [title, id])),
		'each album is the one the server lists in its container'
	);
	for (const tag of others) assert.deepEqual(refreshed[tag], matched[tag], `${tag} keeps its match and date`);
	assert.ok(refreshed[first.title].fromContainer, 'the album back is read from its container');
});
