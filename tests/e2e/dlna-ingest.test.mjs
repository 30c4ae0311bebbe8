// Ingestion of a DLNA library from a real media server (MiniDLNA) in a network namespace of the test's own,
// with the app in the same namespace: a ten-minute Ogg Vorbis file is stored with its length.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './lib/harness.mjs';
import { scanAndIngest } from './lib/libraries.mjs';
import { ffmpeg, metadataArgs } from './lib/media-files.mjs';
import { startServerWithApp } from './lib/minidlna.mjs';

const root = mkdtempSync(join(tmpdir(), 'halvix-dlna-ingest-'));
const music = join(root, 'music');
const tags = { artist: 'Slate Choir', album_artist: 'Slate Choir', album: 'Long Players' };
const files = [
	['01 Short.ogg', 10, 'libvorbis'],
	['02 Long.ogg', 600, 'libvorbis']
];
let peers;
let app;

before(async () => {
	const dir = join(music, 'Long Players');
	mkdirSync(dir, { recursive: true });
	for (const [name, seconds, codec] of files)
		ffmpeg(
			...['-f', 'lavfi', '-i', `anoisesrc=color=pink:amplitude=0.1:sample_rate=44100:duration=${seconds}`],
			...['-ac', '2', '-c:a', codec],
			...metadataArgs({ ...tags, title: name.slice(3, name.lastIndexOf('.')), track: name.slice(0, 2) }),
			join(dir, name)
		);
	peers = await startServerWithApp({
		prefix: 'halvix-dlna-ingest',
		mediaDir: music,
		dir: root,
		friendlyName: 'Long Shelf'
	});
	app = peers.app;
	await app.session.timeouts(120000);
});

after(async () => {
	await peers?.stop();
	rmSync(root, { recursive: true, force: true });
});

test('a ten-minute Ogg Vorbis file on a media server is stored with its length', async () => {
	const libraryId = await waitFor(
		() =>
			app.inPage(`const { Sources, createUpnpDeviceClient } = hooks;
			  const device = await createUpnpDeviceClient({ url: 'http://127.0.0.1:8200/rootDesc.xml' }).getDeviceDescription();
			  const libraryId = await Sources.createDlnaLibrary({ device, ip: '127.0.0.1', friendlyName: device.friendlyName });
			  const [album] = (await Sources.listDlnaAlbumFolders({ libraryId })).results;
			  const tracks = album ? await Sources.listDlnaFolderTracks({ sourceId: album.sourceId, libraryId }) : [];
			  done(tracks.length === 2 ? libraryId : null);`),
		{ timeout: 60000, interval: 500, what: 'the media server to list its album' }
	);
	for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);
	const lengths = await app.inPage(
		`return (await hooks.db.tracks.toArray()).map((t) => [t.title, t.duration]).sort();`
	);
	assert.deepEqual(lengths, [
		['Long', 600],
		['Short', 10]
	]);
});
