// The page boot in the real engine: the boot record in the log file, the local-data folders, the library
// database at its schema version, the demo library seeded once, and SMB passwords kept in the secret store.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, newProfile, localDataDir, waitFor } from './lib/harness.mjs';

const profile = newProfile();
const password = 'pw-' + Math.random().toString(36).slice(2);
let app;

before(async () => {
	app = await startApp({ profile, args: ['--demo'], keyring: true });
});
after(() => app?.stop());

const logged = (text) => waitFor(() => app.log().includes(text), { what: `"${text}" in the log file` });

// Artists, albums per artist and tracks per album, as the page's database holds them.
async function demoShape() {
	await app.waitForHooks();
	return app.run(`
		const { db, countAllRecords } = window.__halvixTest;
		const albums = await db.albums.toArray();
		const tracks = await db.tracks.toArray();
		const artists = await db.artists.toArray();
		const count = (list, key) => Object.values(list.reduce((m, row) => ((m[row[key]] = (m[row[key]] ?? 0) + 1), m), {}));
		return {
			counts: await countAllRecords(),
			albumsPerArtist: artists.map((a) => albums.filter((b) => b.artistId === a.artistId).length),
			tracksPerAlbum: count(tracks, 'albumId'),
			listedTracks: albums.map((album) => album.tracks).reduce((a, b) => a + b, 0)
		};`);
}

test('a fresh start logs the boot, makes the local-data folders and opens the database at its version', async () => {
	await logged('HOOK BOOT |');
	assert.match(
		app.log(),
		/Halvix \| \[INFO\] HOOK BOOT \| \{"platform":"linux",.*"deviceId":"linux-[\w-]{5}"\}/
	);
	// The hooks appear once the first screen renders, which is after the whole boot.
	await app.waitForHooks();
	for (const folder of ['covers', 'tracks', 'exports', 'logs']) {
		const path = join(localDataDir(profile), folder);
		assert.ok(existsSync(path) && statSync(path).isDirectory(), `${path} is a folder`);
	}
	const databases = await app.run('return await indexedDB.databases();');
	assert.deepEqual(databases, [{ name: 'halvix', version: 660 }]);
	// The proxy serves the LAN: it starts where the machine has a private address, and says why
	// not where it has none.
	await waitFor(() => /SMB PROXY \| Started \||SMB proxy failed to start:/.test(app.log()), {
		what: 'the SMB proxy start in the log file'
	});
	assert.match(
		app.log(),
		new RegExp(
			`\\[INFO\\] SMB PROXY \\| Started \\| \\{"proxyUrl":"http://[\\d.]+:${app.env.SMB_PROXY_PORT}"\\}|` +
				'\\[WARN\\] NATIVE BOOT \\| SMB proxy failed to start: .*Failed to get LAN IP: No LAN IP found'
		)
	);
});

let seeded;
test('--demo seeds 20 artists with 1 to 5 albums each and 4 to 12 tracks per album', async () => {
	await logged('DEMO | Seeding database with pseudo-random data...');
	seeded = await demoShape();
	assert.equal(seeded.counts.artists, 20);
	assert.ok(
		seeded.albumsPerArtist.every((n) => n >= 1 && n <= 5),
		JSON.stringify(seeded.albumsPerArtist)
	);
	assert.equal(seeded.tracksPerAlbum.length, seeded.counts.albums);
	assert.ok(
		seeded.tracksPerAlbum.every((n) => n >= 4 && n <= 12),
		JSON.stringify(seeded.tracksPerAlbum)
	);
	assert.equal(seeded.listedTracks, seeded.counts.tracks);
	await logged(
		`Generated 20 artists,\n    ${seeded.counts.albums} albums,\n    ${seeded.counts.tracks} tracks.`
	);
});

test('an SMB library keeps its password in the secret store, also across a restart with --demo that adds nothing', async () => {
	await app.waitForHooks();
	const added = await app.run(
		`const { LibraryRegistry } = window.__halvixTest;
		 LibraryRegistry.addLibrary({ libraryId: 'smb-e2e', type: 'smb', host: '127.0.0.1', share: 'music',
			username: 'ann', password: args[0] });
		 return LibraryRegistry.getLibrary('smb-e2e');`,
		password
	);
	assert.deepEqual(added, {
		libraryId: 'smb-e2e',
		type: 'smb',
		enabled: false,
		host: '127.0.0.1',
		share: 'music',
		username: 'ann'
	});
	const secret = () => app.invoke('plugin:secrets|get', { key: 'library-password:smb-e2e' });
	await waitFor(async () => (await secret()).value === password, {
		what: 'the password in the secret store'
	});

	app = await app.restart();
	await logged('DEMO | Database already populated. Skipping generation.');
	assert.deepEqual((await demoShape()).counts, seeded.counts);
	assert.deepEqual(await secret(), { ok: true, value: password });
	const read = await app.run(
		`return await window.__halvixTest.LibraryRegistry.getLibraryPassword('smb-e2e');`
	);
	assert.equal(read, password);
	const storage = await app.run('return JSON.stringify(Object.entries(localStorage));');
	assert.ok(storage.includes('"library:smb-e2e"'), 'the library record is in local storage');
	assert.ok(!storage.includes(password), 'the password is not in local storage');
	assert.ok(!app.log().includes(password), 'the password is not in the log');
});
