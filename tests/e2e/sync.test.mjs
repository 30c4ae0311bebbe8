// Two installations on one private LAN, in a network namespace of the test's own: the first serves its
// library, the second imports it from the export link after the user agrees, and a phone's album edit
// reaches the first one's album screen. A stand-in in the namespace answers the second one's other links
// and the media server's port.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { localDataDir, startApp, waitFor } from './lib/harness.mjs';
import { answerDialogs, answeredDialogs } from './lib/dialogs.mjs';
import { createNamespace, forwardIntoNamespace, removeNamespace } from './lib/netns.mjs';

const password = 'share-pw-7f3a';
const desktopIp = '192.168.77.2';

const netns = createNamespace('halvix-sync');
for (const args of [
	['link', 'add', 'd0', 'type', 'veth', 'peer', 'name', 'p0'],
	['addr', 'add', `${desktopIp}/24`, 'dev', 'd0'],
	['addr', 'add', '192.168.77.3/24', 'dev', 'p0'],
	['link', 'set', 'd0', 'up'],
	['link', 'set', 'p0', 'up'],
	['route', 'add', 'default', 'via', '192.168.77.1', 'dev', 'd0']
])
	execFileSync('ip', ['-n', netns, ...args]);

// The media server's port answers every probe; two paths serve what no export would, and one an export
// that thinks for 7 s before its status line, as the export route may while it waits for its page.
const STAND_IN = `
const http = require('node:http');
const latePayload = JSON.stringify({
	total_albums: 1, artists: [], tracks: [], playlists: [], playlistTracks: [],
	albums: [{ albumId: 'album-late', indexType: 'album', title: 'Late Answer', albumartist: 'Slow Band', libraryId: 'late', libraryIds: ['late'] }]
});
const folderPayload = JSON.stringify({
	total_albums: 0, artists: [], albums: [], tracks: [], playlists: [], playlistTracks: [],
	libraries: [
		{ libraryId: 'desk-root', type: 'filesystem', rootPath: '/', friendlyName: 'Whole disk' },
		{ libraryId: 'other-server', type: 'dlna', ip: '127.0.0.1', friendlyName: 'Other server' }
	]
});
http.createServer((req, res) => {
	if (req.url === '/welcome.html') { res.setHeader('content-type', 'text/html'); return res.end('<html><body>Welcome</body></html>'); }
	if (req.url === '/thinking-export') return setTimeout(() => { res.setHeader('content-type', 'application/json'); res.end(latePayload); }, 7000);
	if (req.url === '/folder-payload') { res.setHeader('content-type', 'application/json'); return res.end(folderPayload); }
	res.end();
}).listen(8200, '127.0.0.1', () => console.log('ready'));
`;
const standIn = spawn('ip', ['netns', 'exec', netns, process.execPath, '-e', STAND_IN], {
	stdio: ['ignore', 'pipe', 'inherit']
});
await new Promise((resolve) => standIn.stdout.once('data', resolve));

const origin = 'app://localhost';
const served = {
	dlna: {
		libraryId: 'uuid:sync-media-server',
		type: 'dlna',
		enabled: true,
		friendlyName: 'Living Room Server',
		ip: '127.0.0.1',
		lanAvailable: true
	},
	smb: {
		libraryId: 'smb-sync-share',
		type: 'smb',
		enabled: true,
		friendlyName: 'Attic Share',
		host: '127.0.0.1',
		share: 'music',
		username: 'ann',
		port: 9,
		password
	}
};
const onServer = { libraryId: served.dlna.libraryId, libraryIds: [served.dlna.libraryId] };
const albums = [
	{
		albumId: 'album-harbour',
		indexType: 'album',
		title: 'Harbour Lights',
		albumartist: 'Quay Band',
		artistId: 'artist-quay',
		sourceId: 'dlna::harbour',
		sourceIds: ['dlna::harbour'],
		tracks: 2,
		...onServer
	},
	{
		albumId: 'album-tide',
		indexType: 'album',
		title: 'Tide Tables',
		albumartist: 'Quay Band',
		artistId: 'artist-quay',
		sourceId: 'dlna::tide',
		sourceIds: ['dlna::tide'],
		tracks: 1,
		...onServer
	}
];
const track = (trackId, albumId, title, no) => ({
	trackId,
	indexType: 'track',
	albumId,
	artistId: 'artist-quay',
	title,
	artist: 'Quay Band',
	album: albumId,
	track: { no, of: 2 },
	sourceType: 'dlna',
	href: `http://127.0.0.1:8200/${trackId}.flac`
});
const tracks = [
	track('harbour-1', 'album-harbour', 'Lighthouse Keeper', 1),
	track('harbour-2', 'album-harbour', 'Foghorn', 2),
	track('tide-1', 'album-tide', 'Spring Tide', 1)
];

const desktop = await startApp({ netns, keyring: true });
const other = await startApp({ netns, keyring: true });
after(async () => {
	// The stand-in goes whatever became of the apps: left running, it holds this file's process, and the run
	// with it, for good.
	const stopped = await Promise.allSettled([desktop.stop(), other.stop()]);
	standIn.kill();
	removeNamespace(netns);
	for (const { status, reason } of stopped) if (status === 'rejected') throw reason;
});

const textOf = (app, css) =>
	app.session.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null;`);
const exportFile = join(localDataDir(desktop.profile), 'exports', 'sync-database.json');
const exportLink = `http://${desktopIp}:${desktop.env.EXPORT_SERVER_PORT}/download/db`;

async function runImport(src, answer) {
	if (answer) await answerDialogs(other, [answer]);
	await other.goto(`/app/import?src=${encodeURIComponent(src)}`);
	return importOutcome();
}

async function importOutcome() {
	await waitFor(() => textOf(other, '[data-testid=sync-status-error], [data-testid=sync-status-complete]'), {
		what: 'the end of the import',
		timeout: 30000
	});
	return { error: await textOf(other, '[data-testid=sync-error-text]') };
}

const libraryIds = (app) =>
	app.run('done(window.__halvixTest.LibraryRegistry.libraries.map((l) => l.libraryId).sort());');

before(async () => {
	await Promise.all([desktop.waitForHooks(), other.waitForHooks()]);
	const seeded = await desktop.run(
		`const [libraries, albums, tracks] = args;
		 const { LibraryRegistry, db } = window.__halvixTest;
		 for (const record of libraries) LibraryRegistry.addLibrary(record);
		 await db.albums.bulkPut(albums);
		 await db.tracks.bulkPut(tracks);
		 done(await db.tracks.count());`,
		[served.dlna, served.smb],
		albums,
		tracks
	);
	assert.equal(seeded, 3);
});

test('the desktop starts its sync server once the index is ready and shows its code and address', async () => {
	await desktop.goto('/app/libraries/devices');
	await waitFor(() => textOf(desktop, '[data-testid=pairing-code]'), { what: 'the pairing code' });
	assert.match(await textOf(desktop, '[data-testid=pairing-code]'), /^\d{4}$/);
	assert.equal(await textOf(desktop, '[data-testid=sync-server-status]'), 'Server Online');
	assert.equal(await textOf(desktop, '[data-testid=sync-server-url]'), exportLink);
	assert.match(desktop.log(), /SYNC SERVER \| Started successfully/);
	assert.doesNotMatch(desktop.output() + desktop.log(), /Failed to start/);
	// Written only when a peer asks.
	assert.equal(statSync(exportFile).size, 0);
});

test('an import link answered "No" downloads and imports nothing', async () => {
	const result = await runImport(exportLink, 'No');
	assert.equal(result.error, 'Import cancelled: nothing was downloaded.');
	const [question] = await answeredDialogs(other);
	assert.equal(question.args.title, 'Halvix');
	assert.ok(question.args.message.includes(exportLink), question.args.message);
	assert.equal(statSync(exportFile).size, 0);
	assert.deepEqual(await libraryIds(other), []);
	assert.equal(await other.run('done(await window.__halvixTest.db.albums.count());'), 0);
});

test('the export link opened as a halvix link, answered "Yes", imports the library in five stages', async () => {
	await answerDialogs(other, ['Yes']);
	const handedOver = await other.launchSecond([`halvix://import?src=${encodeURIComponent(exportLink)}`]);
	assert.equal(handedOver.code, 0, handedOver.output);
	await waitFor(() => textOf(other, '[data-testid=sync-status-complete]'), {
		what: 'the completed import',
		timeout: 30000
	});
	assert.equal(await textOf(other, '[data-testid=sync-status-complete]'), 'All systems ready.');
	assert.ok(statSync(exportFile).size > 0);
	assert.match(other.log(), /SYNC \| Completed\./);
	assert.deepEqual(await libraryIds(other), [served.smb.libraryId, served.dlna.libraryId].sort());

	// The password went to the secret store, and nowhere else on this installation.
	const stored = await other.invoke('plugin:secrets|get', {
		key: `library-password:${served.smb.libraryId}`
	});
	assert.deepEqual(stored, { ok: true, value: password });
	const storage = await other.session.execute('return JSON.stringify({ ...localStorage });');
	assert.ok(!storage.includes(password));
	assert.ok(!other.log().includes(password) && !other.output().includes(password));

	await other.session.click(await other.session.find('[data-testid=btn-done]'));
	await waitFor(async () => new URL(await other.session.url()).pathname !== '/app/import', { what: 'home' });
	await other.goto(`/app/browse/library/${encodeURIComponent(served.dlna.libraryId)}`);
	const shownAlbums = () =>
		other.session.execute(
			'return [...document.querySelectorAll("[data-testid=album-title-link]")].map((e) => e.textContent.trim()).sort();'
		);
	await waitFor(async () => (await shownAlbums()).length === 2, { what: 'the imported albums' });
	assert.deepEqual(await shownAlbums(), ['Harbour Lights', 'Tide Tables']);

	await other.goto('/app/search?q=lighthouse');
	const hits = () =>
		other.session.execute(
			'return [...document.querySelectorAll("[data-testid=track-title]")].map((e) => e.textContent.trim());'
		);
	await waitFor(async () => (await hits()).length > 0, { what: 'search hits' });
	assert.deepEqual(await hits(), ['Lighthouse Keeper']);
});

test('an HTML page fails the import with its text; Scan Again takes a pasted address to its import, where a folder library is not taken', async () => {
	const page = await runImport('http://127.0.0.1:8200/welcome.html', 'Yes');
	assert.equal(page.error, 'Not a library export: the answer is not a JSON object');

	const before = await libraryIds(other);
	await other.session.click(await other.session.find('[data-testid=btn-scan-again]'));
	await waitFor(async () => new URL(await other.session.url()).pathname === '/app/scan', {
		what: 'the scan screen'
	});
	const box = await waitFor(() => other.session.find('[data-testid=export-link-input]'), {
		what: 'the link box'
	});
	const open = async () =>
		other.session.click(await other.session.find('[data-testid=btn-open-export-link]'));
	await other.session.type(box, '127.0.0.1:8200/folder-payload');
	await open();
	assert.equal(
		await waitFor(() => textOf(other, '[data-testid=export-link-error]'), { what: 'the rejection' }),
		'Not an export link: enter an http:// or https:// address, or a halvix://import link.'
	);

	await answerDialogs(other, ['Yes']);
	// Select all and type over it, in two calls: the driver drops what follows a modifier's release.
	await other.session.type(box, '\uE009a\uE000');
	await other.session.type(box, 'http://127.0.0.1:8200/folder-payload');
	await open();
	const folder = await importOutcome();
	assert.equal(
		new URL(await other.session.url()).searchParams.get('src'),
		'http://127.0.0.1:8200/folder-payload'
	);
	assert.equal(folder.error, null);
	assert.deepEqual(await libraryIds(other), [...before, 'other-server'].sort());
	assert.match(other.log(), /SYNC \| Library skipped \| .*desk-root/);
});

test('an export that answers after 7 s, past the 5 s connect limit, is imported', async () => {
	const late = await runImport('http://127.0.0.1:8200/thinking-export', 'Yes');
	assert.equal(late.error, null);
	assert.equal(
		await other.run(`done((await window.__halvixTest.db.albums.get('album-late'))?.title ?? null);`),
		'Late Answer'
	);
});

test('an album edited on a phone is stored and shows on the album screen', async () => {
	const phone = await forwardIntoNamespace(netns, Number(desktop.env.EXPORT_SERVER_PORT), desktop.profile);
	try {
		const edited = { ...albums[0], title: 'Harbour Lights (Remastered)', year: 1999 };
		const response = await fetch(`http://127.0.0.1:${phone.port}/album`, {
			method: 'PUT',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify(edited)
		});
		assert.equal(response.status, 200, await response.text());
	} finally {
		await phone.close();
	}
	assert.match(desktop.output(), /PUT \/album \| Updated OK: album-harbour/);
	await desktop.goto('/app/album/album-harbour');
	await waitFor(async () => (await textOf(desktop, '#album-info h1')) === 'Harbour Lights (Remastered)', {
		what: 'the edited title'
	});
});

test('Restart writes a fresh export file and starts the server again', async () => {
	await desktop.goto('/app/libraries/devices');
	const before = statSync(exportFile).mtimeMs;
	await desktop.session.click(await desktop.session.find('[data-testid=btn-restart-server]'));
	await waitFor(
		async () =>
			existsSync(exportFile) &&
			statSync(exportFile).mtimeMs !== before &&
			(await textOf(desktop, '[data-testid=sync-server-status]')) === 'Server Online',
		{ what: 'the restarted server' }
	);
	assert.match(await textOf(desktop, '[data-testid=pairing-code]'), /^\d{4}$/);
	const payload = JSON.parse(
		await desktop.run(
			`done(await window.__halvixTest.HttpClient.get(args[0]).then((r) => JSON.stringify(r.data)));`,
			exportLink
		)
	);
	assert.deepEqual(payload.albums.map((a) => a.title).sort(), ['Harbour Lights (Remastered)', 'Tide Tables']);
});
