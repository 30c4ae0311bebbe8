// A match made by hand, in the real app, on an album of a media server that then gives it another container
// id (as a server renumbers its albums after a rebuild), as if its folder were renamed, and whose first read
// from there fails with 503: the album waits through that Refresh, and the next Refresh reads it with its
// match and date. The stand-in server answers on the fixed port 8200, so the file runs in a network
// namespace of its own; the MusicBrainz stand-in answers on loopback inside it.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startMusicBrainzStandIn } from '../../scripts/musicbrainz-stand-in.mjs';
import { startApp } from './lib/harness.mjs';
import { albumFolder, matchByHand } from './lib/hand-match.mjs';
import { createDlnaLibrary, runLibraryJobs, scanAndIngest } from './lib/libraries.mjs';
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
const app = await startApp();
after(async () => {
	await app.stop();
	await standIn.close();
	await server.stop();
	rmSync(root, { recursive: true, force: true });
});

test('a hand-matched album whose new container fails its first read keeps its match and date through two Refreshes', async () => {
	await app.waitForHooks();
	await app.session.timeouts(120000);
	// The service addresses are read when the page loads.
	await app.reload(`localStorage.setItem('service-settings', JSON.stringify(arguments[0]))`, {
		musicbrainzApi: standIn.musicbrainzApi,
		coverArtArchive: standIn.coverArtArchive
	});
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
});
