// A DLNA library read from a real media server (MiniDLNA) in a network namespace of the test's own, with
// the app in the same namespace: its album folders, their tracks whole past the 200-item page, and each
// track's media URL answering with the file's bytes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/harness.mjs';
import { createNamespace, removeNamespace } from './lib/netns.mjs';
import { startMiniDlna } from './lib/minidlna.mjs';

const root = mkdtempSync(join(tmpdir(), 'halvix-dlna-'));
const music = join(root, 'music');
let netns;
let server;
let app;

before(async () => {
	execFileSync(new URL('../../scripts/make-dlna-library.sh', import.meta.url).pathname, [music]);
	netns = createNamespace('halvix-dlna');
	server = startMiniDlna({ mediaDir: music, dir: root, friendlyName: 'Test Shelf', netns });
	app = await startApp({ netns });
});

after(async () => {
	await app?.stop();
	await server?.stop();
	if (netns) removeNamespace(netns);
	rmSync(root, { recursive: true, force: true });
});

/** The listing as the page sees it once the server has read every file. */
async function listServer() {
	return app.inPage(`
		const { Sources, FolderStore, createUpnpDeviceClient, HttpClient } = hooks;
		const device = await createUpnpDeviceClient({ url: 'http://127.0.0.1:8200/rootDesc.xml' }).getDeviceDescription();
		const libraryId = await Sources.createDlnaLibrary({ device, ip: '127.0.0.1', friendlyName: device.friendlyName });
		const listing = await Sources.listDlnaAlbumFolders({ libraryId });
		const albums = [];
		for (const folder of listing.results) {
			const tracks = await Sources.listDlnaFolderTracks({ sourceId: folder.sourceId, libraryId });
			albums.push({ title: folder.title, sourceId: folder.sourceId, tracks });
		}
		const counts = albums.map((a) => a.tracks.length);
		if (counts.join() !== '250,3') return done({ pending: counts });
		const rescan = await FolderStore.rescanFolders({ libraryId, currentFolders: listing.results });
		const bytes = [];
		for (const { tracks } of albums) {
			for (const track of tracks) {
				const answer = await HttpClient.get(track.href, { timeout: 2000 });
				const data = new Uint8Array(await answer.data.arrayBuffer());
				bytes.push({ title: track.title, size: track.size, base64: btoa(String.fromCharCode(...data)) });
			}
		}
		done({ libraryId, udn: device.UDN, albums: albums.map(({ title, sourceId, tracks }) => ({
			title, sourceId, first: tracks[0], titles: tracks.map((t) => t.title) })), rescan, bytes });
	`);
}

test('lists the albums and their tracks, and each href serves the file', async () => {
	const result = await waitFor(
		async () => {
			const answer = await listServer();
			return answer.pending ? undefined : answer;
		},
		{ timeout: 60000, interval: 500, what: 'the server to list both albums whole' }
	);
	assert.equal(result.libraryId, result.udn);
	assert.deepEqual(
		result.albums.map((a) => a.title),
		['Long Album', 'Short Album']
	);
	assert.deepEqual(result.rescan, { added: 2, skipped: 0, active: 0, missing: 0 });
	const [long, short] = result.albums;
	assert.match(long.sourceId, new RegExp(`^dlna::${result.udn}::`));
	assert.deepEqual(
		long.titles,
		Array.from({ length: 250 }, (_, i) => `Part ${i + 1}`)
	);
	assert.deepEqual(short.titles, ['Song 1', 'Song 2', 'Song 3']);
	assert.equal(short.first.class, 'object.item.audioItem.musicTrack');
	assert.equal(short.first.sourceType, 'dlna');
	assert.equal(short.first.sourceTrackId, short.first.id);
	assert.match(short.first.href, /^http:\/\/127\.0\.0\.1:8200\/MediaItems\/\d+\.flac$/);
	assert.equal(short.first.sourceRef, short.first.href.split('/').pop());

	assert.equal(result.bytes.length, 253);
	for (const { title, size, base64 } of result.bytes) {
		const [, album, n] = /^(Part|Song) (\d+)$/.exec(title);
		const file =
			album === 'Part'
				? join(music, 'Long Album', `${n.padStart(3, '0')}.flac`)
				: join(music, 'Short Album', `0${n}.flac`);
		const expected = readFileSync(file);
		assert.equal(size, expected.length, title);
		assert.ok(Buffer.from(base64, 'base64').equals(expected), `${title} serves its file's bytes`);
	}
});
