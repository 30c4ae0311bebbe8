// A desktop session without an unlocked secret store (a D-Bus session where none was unlocked: every write
// to it fails): a guest share on a real Samba server is added and scanned from its screen, with nothing to
// keep in the store; a share added with its password is scanned and read all the same, its screen saying
// that the password could not be kept; an import of a peer's export whose SMB library has a password keeps
// the export's albums, tracks, playlists and libraries, and names the library whose password it could not
// keep with the store's error, and that password entered again logs the share in for the session. The
// password is then kept nowhere on disk, and after a restart the library's screen says so; once the store
// is unlocked, the password entered again from there is kept. The app, the server and the peer's stand-in
// live in a network namespace of the test's own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/harness.mjs';
import { answerDialogs } from './lib/dialogs.mjs';
import { addPrivateLink, createNamespace, removeNamespace } from './lib/netns.mjs';
import { SAMBA_USER, startSamba } from './lib/samba.mjs';
import { TONE_ALBUMS, writeToneAlbums } from './lib/media-files.mjs';

// What the store answers a write with: a refusal, or no answer until the call's bound when a prompt to set
// up the store waits for nobody.
let storeRefusal;
const root = mkdtempSync(join(tmpdir(), 'halvix-no-store-'));
const guestDir = join(root, 'guest');
const guestShare = 'Open Music';
const privateDir = join(root, 'private');
const cellarDir = join(root, 'cellar');
const cellarShare = 'Cellar';
const peerPassword = 'peer-pw-Onyx-41c9';

// The peer's library of the server's private share, under the id this device gives that share.
const attic = {
	type: 'smb',
	enabled: true,
	friendlyName: 'Attic Share',
	host: '127.0.0.1',
	share: 'private',
	username: SAMBA_USER,
	password: peerPassword
};
const album = {
	albumId: 'album-attic',
	indexType: 'album',
	title: 'Attic Echoes',
	albumartist: 'Rafter Band',
	artistId: 'artist-rafter',
	tracks: 1
};
const exportPayload = () =>
	JSON.stringify({
		total_albums: 1,
		artists: [{ artistId: 'artist-rafter', name: 'Rafter Band' }],
		albums: [{ ...album, libraryId: attic.libraryId, libraryIds: [attic.libraryId] }],
		tracks: [
			{
				trackId: 'attic-1',
				indexType: 'track',
				albumId: album.albumId,
				artistId: 'artist-rafter',
				title: 'Beam Song',
				artist: 'Rafter Band',
				album: album.title,
				track: { no: 1, of: 1 },
				sourceType: 'smb',
				libraryId: attic.libraryId
			}
		],
		playlists: [
			{ id: 'playlist-attic', name: 'Attic Picks', createdAt: '2026-01-01', updatedAt: '2026-01-01' }
		],
		playlistTracks: [
			{ playlistId: 'playlist-attic', trackId: 'attic-1', position: 0, addedAt: '2026-01-01' }
		],
		libraries: [attic]
	});
// The peer's export route, as a stand-in on the namespace's loopback.
const PEER = `
require('node:http').createServer((req, res) => {
	res.setHeader('content-type', 'application/json');
	res.end(process.env.PAYLOAD);
}).listen(0, '127.0.0.1', function () { console.log(this.address().port); });
`;

let netns;
let samba;
let peer;
let peerPort;
let app;

const execute = (script, ...args) => app.session.execute(script, ...args);
const textOf = (css) =>
	execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null;`);

const albumTitlesOf = (libraryId) =>
	app.inPage(
		'return (await hooks.db.albums.toArray()).filter((a) => a.libraryId === args[0]).map((a) => a.title).sort();',
		libraryId
	);

/** Waits for the add-share screen's scan to complete, failing at once on an error notice. */
function untilScanComplete() {
	return waitFor(
		async () => {
			const shown = await execute(
				`return { done: !!document.querySelector('[data-testid="scan-complete"]'),
					notices: window.__halvixTest.errorList.snapshot.map((n) => n.message) };`
			);
			if (shown.done) return true;
			if (shown.notices.length > 0) throw new Error(JSON.stringify(shown.notices));
		},
		{ timeout: 60000, what: 'the scan to complete' }
	);
}

before(async () => {
	for (const dir of [guestDir, privateDir, cellarDir]) writeToneAlbums(dir, TONE_ALBUMS, { seconds: 1 });
	netns = createNamespace('halvix-nostore');
	addPrivateLink(netns, '192.168.77.2/24');
	samba = await startSamba({
		netns,
		root: join(root, 'samba'),
		shareName: 'private',
		shareDir: privateDir,
		password: peerPassword,
		moreShares: [{ name: cellarShare, dir: cellarDir }],
		guestShare,
		guestDir
	});
	app = await startApp({ netns });
	await app.waitForHooks();
	await app.session.timeouts(120000);
	attic.port = samba.port;
	attic.libraryId = await app.inPage('return hooks.hashId(args[0], "smb");', `${attic.host}/${attic.share}`);
	peer = spawn('ip', ['netns', 'exec', netns, process.execPath, '-e', PEER], {
		env: { ...process.env, PAYLOAD: exportPayload() },
		stdio: ['ignore', 'pipe', 'inherit']
	});
	peerPort = Number(await new Promise((resolve) => peer.stdout.once('data', resolve)));
});

after(async () => {
	await app?.stop();
	peer?.kill();
	await samba?.stop();
	if (netns) removeNamespace(netns);
	rmSync(root, { recursive: true, force: true });
});

/** The library's screen once it shows, and the notice of its password not kept, or null. */
async function passwordNotice(libraryId = attic.libraryId) {
	await app.goto(`/app/library/${encodeURIComponent(libraryId)}`);
	await waitFor(() => textOf('#library-details'), { what: "the library's screen" });
	return execute(
		`const notice = document.querySelector('[data-testid=library-password-not-kept]');
		 return notice && { text: notice.textContent.replace(/\\s+/g, ' ').trim(),
			href: notice.querySelector('a')?.getAttribute('href') };`
	);
}

test('the session has no unlocked secret store: a write to it fails', async () => {
	const written = await app.invoke('plugin:secrets|set', { key: 'probe', value: 'x' });
	assert.equal(written.ok, false);
	assert.match(written.error, /^secret store failed: /);
	storeRefusal = written.error;
});

test('a guest share is added and scanned with "Connect & Scan"', async () => {
	await app.goto('/app/library/new/smb');
	const field = await waitFor(() => app.session.find('#smb-address'), { what: 'the address field' });
	await app.session.type(field, `smb://127.0.0.1:${samba.port}/${guestShare}`);
	const submit = '[data-testid="btn-smb-add-import"]';
	await waitFor(() => execute(`return document.querySelector('${submit}')?.disabled === false;`), {
		what: 'the share checked'
	});
	assert.equal(await textOf('[data-testid="smb-status"]'), 'Connected');
	await app.session.click(await app.session.find(submit));
	await untilScanComplete();
	assert.match(await textOf('[data-testid="scan-complete"]'), /Found 2 folders\./);
	const folders = await app.inPage('return (await hooks.db.folders.toArray()).map((f) => f.path).sort();');
	assert.deepEqual(folders, TONE_ALBUMS.map(({ dir }) => dir).sort());
	assert.doesNotMatch(app.log(), /Password not stored/);
});

test("an import keeps the export's albums and names the library whose password it could not keep", async () => {
	await answerDialogs(app, ['Yes']);
	await app.goto(`/app/import?src=${encodeURIComponent(`http://127.0.0.1:${peerPort}/download/db`)}`);
	await waitFor(() => textOf('[data-testid=sync-status-error], [data-testid=sync-status-complete]'), {
		what: 'the end of the import',
		timeout: 60000
	});
	assert.equal(await textOf('[data-testid=sync-error-text]'), null);
	assert.equal(await textOf('[data-testid=sync-status-complete]'), 'All systems ready.');
	const unkept = await execute(
		'return [...document.querySelectorAll("[data-testid=password-not-kept]")].map((e) => e.textContent.trim());'
	);
	assert.equal(unkept.length, 1, JSON.stringify(unkept));
	assert.ok(unkept[0].startsWith('Attic Share'), unkept[0]);
	assert.ok(unkept[0].includes(storeRefusal), unkept[0]);
	assert.equal(
		await execute(
			`return document.querySelector('[data-testid=password-not-kept] a')?.getAttribute('href');`
		),
		`/app/library/${attic.libraryId}`
	);

	const imported = await app.inPage(
		`const { db, LibraryRegistry } = hooks;
		 return {
			 albums: (await db.albums.toArray()).map((a) => a.title),
			 tracks: (await db.tracks.toArray()).map((t) => t.title),
			 playlists: (await db.playlists.toArray()).map((p) => p.name),
			 library: LibraryRegistry.listLibraries({ type: 'smb' }).some((l) => l.libraryId === args[0])
		 };`,
		attic.libraryId
	);
	assert.deepEqual(imported, {
		albums: [album.title],
		tracks: ['Beam Song'],
		playlists: ['Attic Picks'],
		library: true
	});
	const storage = await execute('return JSON.stringify({ ...localStorage });');
	assert.ok(!storage.includes(peerPassword), 'the password is not in local storage');
	assert.ok(!app.log().includes(peerPassword) && !app.output().includes(peerPassword));
});

test('a share added with its password that the store refuses is scanned and its albums read', async () => {
	// Back to the choice of source first: the form of the share just added stays as it ended.
	await app.goto('/app/library/new');
	await app.goto('/app/library/new/smb');
	const field = await waitFor(() => app.session.find('#smb-address'), { what: 'the address field' });
	await app.session.type(field, `smb://127.0.0.1:${samba.port}/${cellarShare}`);
	await waitFor(() => execute(`return document.getElementById('smb-password')?.disabled === false;`), {
		what: 'the share to ask for a login'
	});
	await app.session.type(await app.session.find('#smb-username'), SAMBA_USER);
	await app.session.type(await app.session.find('#smb-password'), peerPassword);
	await app.session.click(await app.session.find('[data-testid="btn-smb-add-import"]'));
	await untilScanComplete();
	assert.match(await textOf('[data-testid="scan-result"]'), /Found 2 folders\./);
	const cellarId = await app.inPage('return hooks.hashId(args[0], "smb");', `127.0.0.1/${cellarShare}`);
	await app.session.click(await app.session.find('[data-testid="btn-ingest-metadata"]'));
	const read = await waitFor(
		async () => ((await albumTitlesOf(cellarId)).length === 2 ? albumTitlesOf(cellarId) : null),
		{
			timeout: 60000,
			what: "the share's albums read"
		}
	);
	assert.deepEqual(read, TONE_ALBUMS.map(({ album }) => album).sort());
	assert.deepEqual(await passwordNotice(cellarId), {
		text: 'The password of this share could not be kept. Enter it again',
		href: `/app/library/new/smb?library=${encodeURIComponent(cellarId)}`
	});
	const storage = await execute('return JSON.stringify({ ...localStorage });');
	assert.ok(!storage.includes(peerPassword), 'the password is not in local storage');
});

test('the password entered again while the store still refuses logs the share in for the session', async () => {
	assert.ok(await passwordNotice());
	await app.session.click(await app.session.find('[data-testid=btn-enter-password-again]'));
	await waitFor(() => execute(`return document.getElementById('smb-password')?.disabled === false;`), {
		what: "the share's form"
	});
	await app.session.type(await app.session.find('#smb-password'), peerPassword);
	await app.session.click(await app.session.find('[data-testid="btn-smb-add-import"]'));
	await untilScanComplete();
	assert.match(await textOf('[data-testid="scan-result"]'), /Found 2 folders\./);
	assert.ok(await passwordNotice(), 'still not kept');
});

test("after a restart the library's screen says that the share's password could not be kept", async () => {
	app = await app.restart();
	await app.waitForHooks();
	await app.session.timeouts(120000);
	// Held for the former session only: the share now logs in without it.
	assert.equal(
		await app.inPage('return hooks.LibraryRegistry.getLibraryPassword(args[0]);', attic.libraryId),
		''
	);
	assert.deepEqual(await passwordNotice(), {
		text: 'The password of this share could not be kept. Enter it again',
		href: `/app/library/new/smb?library=${encodeURIComponent(attic.libraryId)}`
	});
	const storage = await execute('return JSON.stringify({ ...localStorage });');
	assert.ok(!storage.includes(peerPassword), 'the password is not in local storage');
});

test("with the store unlocked, the password entered again on the share's form is kept for that library", async () => {
	app = await app.restart({ keyring: true });
	await app.waitForHooks();
	await app.session.timeouts(120000);
	await passwordNotice();
	await app.session.click(await app.session.find('[data-testid=btn-enter-password-again]'));
	const filled = await waitFor(
		() =>
			execute(
				`const value = (id) => document.getElementById(id)?.value;
				 const password = document.getElementById('smb-password');
				 return password && !password.disabled && [value('smb-address'), value('smb-username'), value('library-name')];`
			),
		{ what: "the share's form, filled" }
	);
	assert.deepEqual(filled, [`smb://127.0.0.1:${samba.port}/private`, SAMBA_USER, attic.friendlyName]);
	await app.session.type(await app.session.find('#smb-password'), peerPassword);
	await app.session.click(await app.session.find('[data-testid="btn-smb-add-import"]'));
	await untilScanComplete();
	const smb = await app.inPage(
		'return hooks.LibraryRegistry.listLibraries({ type: "smb" }).map((l) => [l.libraryId, l.friendlyName]);'
	);
	assert.deepEqual(smb.map(([, name]) => name).sort(), [attic.friendlyName, cellarShare, guestShare]);
	assert.ok(smb.some(([id, name]) => id === attic.libraryId && name === attic.friendlyName));
	assert.equal(
		(await app.invoke('plugin:secrets|get', { key: `library-password:${attic.libraryId}` })).value,
		peerPassword
	);
	assert.equal(await passwordNotice(), null);
});
