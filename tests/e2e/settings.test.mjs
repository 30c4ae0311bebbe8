// Settings, onboarding and database management in the real engine: the welcome landing of a fresh
// profile, the language switch and its restart, the history fields' bounds, and backup, restore (from
// the folder, from a chosen file, refusing a foreign file) and reset with the native dialogs answered.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerDialogs, answeredDialogs } from './lib/dialogs.mjs';
import { localDataDir, startApp, waitFor } from './lib/harness.mjs';

const origin = 'app://localhost';
const outside = mkdtempSync(join(tmpdir(), 'halvix-settings-'));
let app = await startApp();
after(async () => {
	await app.stop();
	rmSync(outside, { recursive: true, force: true });
});

const query = (css) => JSON.stringify(css);
const shown = (css) => app.session.execute(`return !!document.querySelector(${query(css)});`);
const textOf = (css) =>
	app.session.execute(`return document.querySelector(${query(css)})?.textContent.trim() ?? null;`);
const stored = (key) => app.session.execute('return localStorage.getItem(arguments[0]);', key);

async function click(css) {
	await waitFor(() => shown(css), { what: css });
	await app.session.click(await app.session.find(css));
}

async function open(path, ready) {
	await app.session.navigate(`${origin}${path}`);
	await waitFor(() => shown(ready), { what: `screen ${path}` });
	await app.waitForHooks();
}

// Every restorable table's rows, in key order, for comparing whole databases.
const tables = [
	'artists',
	'albums',
	'tracks',
	'playlists',
	'playlistTracks',
	'lyrics',
	'likes',
	'playbackHistory',
	'downloads',
	'folders'
];
const dumpDatabase = () =>
	app.run(
		`const { db } = window.__halvixTest;
		 const dump = {};
		 for (const table of args[0]) dump[table] = await db.table(table).toArray();
		 return dump;`,
		tables
	);

const dockLabels = () =>
	app.session.execute(
		'return [...document.querySelectorAll("[data-testid=dock-wide] button")].map((b) => b.textContent.trim());'
	);

test('a fresh profile lands on the welcome screen, without the top bar', async () => {
	await waitFor(async () => (await app.session.url()) === `${origin}/app/welcome/desktop`, {
		what: 'the welcome screen'
	});
	await waitFor(() => shown('[data-testid="welcome-title"]'), { what: 'welcome title' });
	assert.equal(await textOf('[data-testid="welcome-title"]'), 'Hello, Collector');
	assert.equal(await shown('[data-testid="top-bar"]'), false);
	assert.ok(await shown('a[href="/app/library/new/files"]'));
});

test('Italian changes the dock at once and is still chosen after a restart', async () => {
	await click('[data-testid="dock-wide-settings"]');
	await waitFor(() => shown('[data-testid="language-select"]'), { what: 'settings screen' });
	assert.deepEqual(await dockLabels(), ['Home', 'Browse', 'Queue', 'History', 'Libraries', 'Settings']);

	await app.session.execute('window.__beforeSwitch = true;');
	await click('[data-testid="language-select"] option[value="it"]');
	await waitFor(async () => (await dockLabels()).includes('Sfoglia'), { what: 'Italian dock' });
	assert.deepEqual(await dockLabels(), ['Home', 'Sfoglia', 'Coda', 'Cronologia', 'Librerie', 'Impostazioni']);
	assert.equal(await textOf('header h1'), 'Impostazioni');
	const titles = await app.session.execute(
		'return [...document.querySelectorAll(".card-title")].map((h) => h.textContent.trim());'
	);
	assert.deepEqual(titles, ['Uscita Audio', 'Language', 'Temi']);
	assert.equal(await textOf('[data-testid="advanced-link"]'), 'Avanzate');
	assert.equal(await stored('locale'), 'it');
	assert.equal(await app.session.url(), `${origin}/app/settings`, 'no navigation');
	assert.equal(await app.session.execute('return window.__beforeSwitch;'), true, 'no reload');

	app = await app.restart();
	await waitFor(() => shown('[data-testid="welcome-title"]'), { what: 'welcome title after restart' });
	assert.equal(await textOf('[data-testid="welcome-title"]'), 'Ciao, Collezionista');
	assert.deepEqual(await dockLabels(), ['Home', 'Sfoglia', 'Coda', 'Cronologia', 'Librerie', 'Impostazioni']);
});

test('the play-history fields store their values within bounds under "features"', async () => {
	await open('/app/settings/advanced', '[data-testid="history-threshold"]');
	const cases = [
		['threshold', '0', 1],
		['threshold', '150', 100],
		['threshold', '', 1],
		['threshold', '55', 55],
		['maxEntries', '30', 100],
		['maxEntries', '99999', 25000],
		['maxEntries', '5000', 5000]
	];
	const fieldValue = (field) =>
		app.session.execute(`return document.querySelector(${query(`[data-testid="history-${field}"]`)}).value;`);
	for (const [field, typed, kept] of cases) {
		const input = await app.session.find(`[data-testid="history-${field}"]`);
		// Emptied from the end, typed over, then left: the change event commits it. Plain keys only: on a
		// loaded machine the driver's Ctrl+A at times selects nothing, and the new digits land after the old.
		const erase = '\uE010' + '\uE003'.repeat((await fieldValue(field)).length);
		for (const keys of [erase, typed, '\uE004'].filter(Boolean)) await app.session.type(input, keys);
		await waitFor(
			async () => JSON.parse((await stored('features')) ?? '{}').playbackHistory?.[field] === kept,
			{
				what: `${field} "${typed}" stored as ${kept}`
			}
		);
		assert.equal(await fieldValue(field), String(kept), `${field} "${typed}" shown`);
	}
	assert.deepEqual(JSON.parse(await stored('features')), {
		playbackHistory: { enabled: true, threshold: 55, maxEntries: 5000 },
		musicbrainz: { enabled: true, flow: 'manual' }
	});
});

const manageScreen = '[data-testid="backup-button"]';
const exportsBackup = () => join(localDataDir(app.profile), 'exports', 'database.json');

async function seedDatabase() {
	await app.run(`
		const { db } = window.__halvixTest;
		await db.artists.bulkPut([{ artistId: 'ar-1', name: 'First Artist' }]);
		await db.albums.bulkPut([
			{ albumId: 'al-1', title: 'One', artistId: 'ar-1', libraryIds: ['lib-x'], sourceIds: ['s-1'] },
			{ albumId: 'al-2', title: 'Two', artistId: 'ar-1', libraryIds: ['lib-x'], sourceIds: ['s-2'] }
		]);
		await db.tracks.bulkPut([
			{ trackId: 't-1', albumId: 'al-1', title: 'Song', track: { no: 1, of: 1 }, disk: { no: 1, of: 1 } }
		]);
		await db.likes.bulkPut([{ id: 1, itemId: 'al-1', type: 'album', date: '2026-01-01T00:00:00.000Z' }]);
		await db.downloads.bulkPut([{ itemId: 'al-2', type: 'album', offlineAt: '2026-01-01T00:00:00.000Z' }]);
		await db.playlists.bulkPut([{ id: 'listen-later', name: 'Listen Later', createdAt: 'T', updatedAt: 'T' }]);
		await db.playlistTracks.bulkPut([
			{ id: 3, playlistId: 'listen-later', trackId: 't-1', position: 0, addedAt: 'T' }
		]);`);
}

async function changeDatabase() {
	await app.run(`
		const { db } = window.__halvixTest;
		await db.albums.clear();
		await db.albums.put({ albumId: 'al-new', title: 'Added later', libraryIds: [], sourceIds: [] });
		await db.likes.clear();`);
}

test('backup writes database.json and shows its summary; restoring it gives the same database back', async () => {
	await open('/app/libraries/manage', manageScreen);
	assert.equal(await textOf('[data-testid="backup-folder"]'), join(localDataDir(app.profile), 'exports'));
	assert.equal(await shown('[data-testid="backup-summary"]'), false);
	await seedDatabase();
	const before = await dumpDatabase();

	await click(manageScreen);
	await waitFor(() => shown('[data-testid="backup-summary"]'), { what: 'backup summary' });
	const backup = JSON.parse(readFileSync(exportsBackup(), 'utf8'));
	assert.equal(await textOf('[data-testid="backup-date"]'), `Previous backup: ${backup.export_date}`);
	const counts = {};
	for (const word of ['albums', 'tracks', 'likes', 'offline'])
		counts[word] = await textOf(`[data-testid="backup-count-${word}"]`);
	assert.deepEqual(counts, {
		albums: '2 albums',
		tracks: '1 tracks',
		likes: '1 likes',
		offline: '1 offline'
	});
	assert.equal(await shown('[data-testid="backup-status"]'), false);

	// From the backup folder, after a "No" that changes nothing.
	await changeDatabase();
	const changed = await dumpDatabase();
	await answeredDialogs(app);
	await answerDialogs(app, ['No']);
	await click('[data-testid="restore-button"]');
	await waitFor(async () => (await answeredDialogs(app)).length === 1, { what: 'the question' });
	assert.deepEqual(await dumpDatabase(), changed);

	await answerDialogs(app, ['Yes']);
	await click('[data-testid="restore-button"]');
	await waitFor(async () => (await dumpDatabase()).albums.length === 2, { what: 'restore from the folder' });
	assert.deepEqual(await dumpDatabase(), before);
	assert.deepEqual(await answeredDialogs(app), [
		{
			dialog: 'message',
			args: {
				message: 'All changes since last backup will be lost forever. Do you want to proceed?',
				title: 'Halvix',
				kind: 'warning',
				buttons: 'yes_no'
			}
		}
	]);

	// From a chosen file outside every granted folder.
	const chosen = join(outside, 'copy of backup.json');
	writeFileSync(chosen, readFileSync(exportsBackup()));
	await changeDatabase();
	await answerDialogs(app, [chosen, 'Yes']);
	await click('[data-testid="restore-file-button"]');
	await waitFor(async () => (await dumpDatabase()).albums.length === 2, { what: 'restore from the file' });
	assert.deepEqual(await dumpDatabase(), before);
	const [picker] = await answeredDialogs(app);
	assert.deepEqual(picker, {
		dialog: 'open',
		args: { directory: false, multiple: false, filters: [{ name: 'JSON Database', extensions: ['json'] }] }
	});
});

test('a foreign JSON file is refused and the database stays as it was', async () => {
	await open('/app/libraries/manage', manageScreen);
	const before = await dumpDatabase();
	const foreign = join(outside, 'settings.json');
	writeFileSync(foreign, JSON.stringify({ theme: 'dark', albums: 'not a list' }));
	await answerDialogs(app, [foreign, 'Yes']);
	await click('[data-testid="restore-file-button"]');
	await waitFor(() => shown('#permanent [role="alert"]'), { what: 'the refusal toast' });
	assert.match(
		await textOf('#permanent [role="alert"]'),
		/RESTORE FROM FILE \| Not a database backup: albums is not a list/
	);
	assert.deepEqual(await dumpDatabase(), before);
	assert.equal(before.albums.length, 2);
});

test('reset exports, empties the database, makes a new device id and reloads at the same address', async () => {
	await open('/app/libraries/manage', manageScreen);
	const oldId = JSON.parse(await stored('device-id')).id;
	assert.equal(await textOf('[data-testid="device-id"]'), `Dispositivo: ${oldId}`);
	rmSync(exportsBackup());
	await app.session.execute('window.__beforeReset = true;');
	await answeredDialogs(app);
	await answerDialogs(app, ['Yes', true]);
	await click('[data-testid="reset-button"]');

	await waitFor(
		() => app.session.execute('return window.__beforeReset === undefined && !!window.__halvixTest;'),
		{
			what: 'the reload'
		}
	);
	await waitFor(() => shown(manageScreen), { what: 'the manage screen again' });
	assert.equal(await app.session.url(), `${origin}/app/libraries/manage`);
	const newId = JSON.parse(await stored('device-id')).id;
	assert.notEqual(newId, oldId);
	assert.match(newId, /^linux-[A-Za-z0-9_-]{5}$/);
	await waitFor(async () => (await textOf('[data-testid="device-id"]')) === `Device: ${newId}`, {
		what: 'the new id in English'
	});
	const emptied = await dumpDatabase();
	assert.ok(
		Object.values(emptied).every((rows) => rows.length === 0),
		JSON.stringify(emptied)
	);
	assert.equal(await stored('locale'), null);
	assert.ok(existsSync(exportsBackup()), 'exported before it was emptied');
	assert.equal(JSON.parse(readFileSync(exportsBackup(), 'utf8')).total_albums, 2);
	assert.deepEqual(
		(await answeredDialogs(app)).map(({ args }) => [args.message, args.title, args.kind]),
		[
			['Are you sure you want to reset the database?\nThis action cannot be undone.', 'Halvix', 'warning'],
			['Database exported and reset successfully.', 'Halvix', 'info']
		]
	);
});

test('a chosen backup folder is granted before it is kept; the summary follows the folder', async () => {
	await open('/app/libraries/manage', manageScreen);
	await app.run(
		`await window.__halvixTest.db.albums.put({ albumId: 'al-9', title: 'Nine', libraryIds: [] });`
	);
	const [withBackup, empty] = ['with backup', 'empty'].map((name) => join(outside, name));
	for (const folder of [withBackup, empty]) mkdirSync(folder);
	const folderShown = (folder) =>
		waitFor(async () => (await textOf('[data-testid="backup-folder"]')) === folder, { what: folder });

	await answerDialogs(app, [withBackup]);
	await click('[data-testid="backup-folder-button"]');
	await folderShown(withBackup);
	// The destination and the summary follow the folder a native call or two later.
	await waitFor(
		async () => (await textOf('[data-testid="export-destination"]')) === join(withBackup, 'database.json'),
		{ what: 'the destination in the new folder' }
	);
	await waitFor(async () => !(await shown('[data-testid="backup-summary"]')), { what: 'no summary yet' });
	await click(manageScreen);
	await waitFor(() => shown('[data-testid="backup-summary"]'), { what: 'summary of the new backup' });
	assert.equal(JSON.parse(readFileSync(join(withBackup, 'database.json'), 'utf8')).total_albums, 1);

	await answerDialogs(app, [empty]);
	await click('[data-testid="backup-folder-button"]');
	await folderShown(empty);
	await waitFor(async () => !(await shown('[data-testid="backup-summary"]')), { what: 'no summary' });

	await answerDialogs(app, [null]);
	await click('[data-testid="backup-folder-button"]');
	await waitFor(async () => (await answeredDialogs(app)).length === 3, { what: 'the cancelled picker' });
	assert.equal(await textOf('[data-testid="backup-folder"]'), empty);
	assert.equal(await stored('backup_folder_path'), empty);
});
