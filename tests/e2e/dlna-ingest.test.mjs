// Ingestion of a DLNA library from a real media server (MiniDLNA) in a network namespace of the test's own,
// with the app in the same namespace: a ten-minute Ogg Vorbis file is stored with its length, and an album
// of FLAC files of the size real tracks have is stored whole while the server sends little of its bytes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './lib/harness.mjs';
import { scanAndIngest } from './lib/libraries.mjs';
import { ffmpeg, metadataArgs } from './lib/media-files.mjs';
import { startServerWithApp } from './lib/minidlna.mjs';
import { countBytesSentFrom } from './lib/netns.mjs';

const root = mkdtempSync(join(tmpdir(), 'halvix-dlna-ingest-'));
const music = join(root, 'music');
const albums = [
	{
		album: 'Long Players',
		artist: 'Slate Choir',
		codec: 'libvorbis',
		ext: 'ogg',
		tracks: [
			['Short', 10],
			['Long', 600]
		]
	},
	{
		album: 'Full Size',
		artist: 'Quarry Band',
		codec: 'flac',
		ext: 'flac',
		tracks: ['Granite', 'Slate', 'Marble', 'Basalt', 'Flint', 'Chalk'].map((title) => [title, 60])
	}
];
let peers;
let app;
let jobs;
let sent;

/** The tracks stored for the album titled `album`, as [title, length], by title. */
const storedTracks = (album) =>
	app.inPage(
		`return (await hooks.db.tracks.toArray()).filter((t) => t.album === args[0])
			.map((t) => [t.title, t.duration]).sort();`,
		album
	);

before(async () => {
	for (const { album, artist, codec, ext, tracks } of albums) {
		const dir = join(music, album);
		mkdirSync(dir, { recursive: true });
		tracks.forEach(([title, seconds], i) =>
			ffmpeg(
				...['-f', 'lavfi', '-i', `anoisesrc=color=pink:amplitude=0.1:sample_rate=44100:duration=${seconds}`],
				...['-ac', '2', '-c:a', codec],
				...metadataArgs({ artist, album_artist: artist, album, title, track: String(i + 1) }),
				join(dir, `0${i + 1} ${title}.${ext}`)
			)
		);
	}
	peers = await startServerWithApp({
		prefix: 'halvix-dlna-ingest',
		mediaDir: music,
		dir: root,
		friendlyName: 'Long Shelf'
	});
	app = peers.app;
	await app.session.timeouts(120000);
	const served = countBytesSentFrom(app.netns, 8200);
	const libraryId = await waitFor(
		() =>
			app.inPage(`const { Sources, createUpnpDeviceClient } = hooks;
			  const device = await createUpnpDeviceClient({ url: 'http://127.0.0.1:8200/rootDesc.xml' }).getDeviceDescription();
			  const libraryId = await Sources.createDlnaLibrary({ device, ip: '127.0.0.1', friendlyName: device.friendlyName });
			  const folders = (await Sources.listDlnaAlbumFolders({ libraryId })).results;
			  done(folders.length === 2 ? libraryId : null);`),
		{ timeout: 60000, interval: 500, what: 'the media server to list its albums' }
	);
	const before = served.sent();
	jobs = await scanAndIngest(app, libraryId);
	sent = served.sent() - before;
});

after(async () => {
	await peers?.stop();
	rmSync(root, { recursive: true, force: true });
});

test('the scan and the ingest of the media server end done', () => {
	for (const job of jobs) assert.equal(job.status, 'done', job.error);
});

test('a ten-minute Ogg Vorbis file on a media server is stored with its length', async () => {
	assert.deepEqual(await storedTracks('Long Players'), [
		['Long', 600],
		['Short', 10]
	]);
});

test('an album of FLAC files of real size is stored whole while the server sends under a tenth of it', async (t) => {
	assert.deepEqual(await storedTracks('Full Size'), [...albums[1].tracks].sort());
	const library = readdirSync(music, { recursive: true })
		.map((name) => statSync(join(music, name)))
		.filter((entry) => entry.isFile())
		.reduce((sum, entry) => sum + entry.size, 0);
	t.diagnostic(`the server sent ${sent} bytes for a library of ${library}`);
	assert.ok(sent < library / 10, `the server sent ${sent} bytes for a library of ${library}`);
});
