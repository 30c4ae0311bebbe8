// The library screens in the real engine: a folder added through the add-folder screen with the folder
// picker answered, scanned and ingested from the detail screen (a folder whose first file is broken read
// whole), its folder counts, the failed-imports list of its broken folder with each file's reason, the
// libraries list with each type's rows and their availability, the on/off switch against search, and the
// deletion with the native question answered "Yes".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerDialogs, answeredDialogs } from './lib/dialogs.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { ffmpeg, metadataArgs } from './lib/media-files.mjs';

const folder = mkdtempSync(join(tmpdir(), 'halvix-libraries-'));
const root = join(folder, 'Fixture Music');

function tone(path, tags) {
	ffmpeg('-f', 'lavfi', '-i', 'sine=f=440:d=0.5', ...metadataArgs(tags), path);
}

for (const [dir, artist, album, titles] of [
	['Quartz Choir/Glass Hours', 'Quartz Choir', 'Glass Hours', ['Dawn Prism', 'Noon Prism']],
	['Basalt Trio/Deep Field', 'Basalt Trio', 'Deep Field', ['Low Tide']]
]) {
	mkdirSync(join(root, dir), { recursive: true });
	titles.forEach((title, i) =>
		tone(join(root, dir, `0${i + 1} ${title}.flac`), {
			title,
			artist,
			album_artist: artist,
			album,
			track: `${i + 1}/${titles.length}`
		})
	);
}
// Named like audio, so the scan lists it, but no tag reader can open it: a folder of such a file alone, and
// one listed before the good file of another folder, the one a fast read tries.
const brokenDir = join(root, 'Broken/Torn Tape');
mkdirSync(brokenDir, { recursive: true });
writeFileSync(join(brokenDir, '01 Noise.flac'), 'this is not a FLAC stream');
writeFileSync(join(root, 'Basalt Trio/Deep Field/00 Hiss.flac'), 'this is not a FLAC stream either');

let app;
let libraryId;
const execute = (script, ...args) => app.session.execute(script, ...args);
const css = (selector) => JSON.stringify(selector);
const shown = (selector) => execute(`return !!document.querySelector(${css(selector)});`);
const textOf = (selector) =>
	execute(`return document.querySelector(${css(selector)})?.textContent.trim() ?? null;`);
const texts = (selector) =>
	execute(`return [...document.querySelectorAll(${css(selector)})].map((e) => e.textContent.trim());`);

const path = () => execute('return location.pathname + location.search;');

async function click(selector) {
	await waitFor(
		() => execute(`const e = document.querySelector(${css(selector)}); return !!e && !e.disabled;`),
		{
			what: selector
		}
	);
	await app.session.click(await app.session.find(selector));
}

const searchTitles = (term) =>
	app.inPage(
		'return window.__halvixTest.FuzzySearch.search(args[0]).hits().map((hit) => hit.title).sort();',
		term
	);

before(async () => {
	app = await startApp();
	await app.session.navigate('app://localhost/app/settings');
	await app.waitForHooks();
	await app.session.timeouts(60000);
});
after(async () => {
	await app?.stop();
	rmSync(folder, { recursive: true, force: true });
});

test('an empty profile lists no library of any type', async () => {
	await app.goto('/app/libraries');
	await waitFor(() => shown('#libraries-filesystem'), { what: 'the libraries list' });
	assert.deepEqual(await texts('section[id^="libraries-"] h2'), ['DLNA', 'SMB', 'Local Folders']);
	assert.deepEqual(await texts('section[id^="libraries-"] p'), [
		'No DLNA servers found.',
		'No SMB shares found.',
		'No local folders added.'
	]);
});

test('a folder picked on the add-folder screen is named after itself and scanned', async () => {
	await click('[data-testid="btn-add-library"]');
	await click('a[href="/app/library/new/files"]');
	await waitFor(async () => (await path()) === '/app/library/new/files', { what: 'the add-folder screen' });
	assert.equal(
		await execute('return document.querySelector("[data-testid=btn-filesystem-add-import]").disabled;'),
		true
	);

	await answeredDialogs(app);
	await answerDialogs(app, [root]);
	await click('[data-testid="btn-browse-folder"]');
	await waitFor(async () => (await execute('return document.getElementById("library-name").value;')) !== '', {
		what: 'the name from the folder'
	});
	assert.equal(await execute('return document.getElementById("folder-path").value;'), root);
	assert.equal(await execute('return document.getElementById("library-name").value;'), 'Fixture Music');
	assert.deepEqual(await answeredDialogs(app), [
		{ dialog: 'open', args: { title: 'Select Music Folder', directory: true, multiple: false } }
	]);

	await click('[data-testid="btn-filesystem-add-import"]');
	await waitFor(() => shown('[data-testid="scan-result"]'), { what: 'the scan result' });
	assert.equal(await textOf('[data-testid="scan-result"]'), 'Found 3 folders.');
	assert.equal(await shown('[data-testid="btn-filesystem-add-import"]'), false);
	assert.equal(await execute('return document.getElementById("library-name").disabled;'), true);
	libraryId = await app.inPage(
		'return window.__halvixTest.LibraryRegistry.listLibraries({ type: "filesystem" })[0].libraryId;'
	);
});

test('the detail screen ingests the new library once and shows its folder counts', async () => {
	await click('[data-testid="btn-ingest-metadata"]');
	await waitFor(async () => (await path()) === `/app/library/${libraryId}`, {
		what: 'the query leaving the URL'
	});
	await waitFor(() => shown('[data-testid="library-progress-section"]'), {
		timeout: 60000,
		what: 'the run to end'
	});
	// The ingest chains an enrichment; the counts are read once neither is left.
	await waitFor(() => app.inPage('return window.__halvixTest.Ingest.listJobs().length === 0;'), {
		timeout: 60000,
		what: 'no job left'
	});
	assert.equal(await textOf('[data-testid="library-job-badge"]'), 'Idle');
	const ids = [
		'folder-active',
		'folder-missing',
		'ingest-pending',
		'ingest-quick',
		'ingest-complete',
		'ingest-failed'
	];
	const counts = () =>
		execute(
			`return arguments[0].map((id) => document.querySelector('[data-testid="library-progress-section"] [data-testid="' + id + '"]')?.textContent.trim());`,
			ids
		);
	await waitFor(async () => (await counts()).join() === '3,0,0,0,2,1', { what: 'the folder counts' });
	assert.equal(await textOf('header h1'), 'Fixture Music');
	assert.deepEqual(await texts('[data-testid="library-actions"] button[data-testid^="btn-library-"]'), [
		'Refresh',
		'Reset',
		'Enrich'
	]);
	// The insights are counted one after another as the tables change, not from one snapshot, so the albums'
	// figure can be final while the tracks' is not yet: both are awaited together.
	const insights = async () =>
		[await textOf('[data-testid="insight-albums"]'), await textOf('[data-testid="insight-tracks"]')].join();
	await waitFor(async () => (await insights()) === '2,3', { what: 'the insights: 2 albums, 3 tracks' });
	assert.deepEqual(await searchTitles('prism'), ['Dawn Prism', 'Noon Prism']);
});

test('the failed-imports screen lists the broken folder with the reader’s error', async () => {
	await click('a[data-testid="ingest-failed"]');
	await waitFor(() => shown('[data-testid="failed-folder"]'), { what: 'the failed folder' });
	assert.equal(await textOf('header h1'), 'Failed Imports');
	assert.equal(await execute('return document.title;'), 'Failed Imports - Fixture Music');
	assert.deepEqual(await texts('[data-testid="failed-folder-source"]'), [
		`filesystem::${libraryId}::${brokenDir}`
	]);
	assert.deepEqual(await texts('[data-testid="failed-folder-error"]'), [
		`No tracks could be read for album: filesystem::${libraryId}::${brokenDir}`
	]);
	const [reason] = await texts('[data-testid="failed-folder-file"]');
	assert.match(reason, /^01 Noise\.flac: ./);
	await click('[data-testid="failed-folder"] button[aria-label="Copy error"]');
	await waitFor(() => shown('[data-testid="failed-folder"] .tooltip-open'), { what: 'the copied tooltip' });
	assert.equal(
		await execute('return document.querySelector("header:has(h1) a").getAttribute("href");'),
		`/app/library/${libraryId}`
	);
});

test('the libraries list shows each type’s rows with their availability', async () => {
	await app.inPage(
		// As the start-up grants every local-folder library's root.
		`const { Ingest, LibraryRegistry } = window.__halvixTest;
		 await Ingest.allowFolder({ path: args[0] });
		 LibraryRegistry.addLibrary({ libraryId: 'dlna-e2e', type: 'dlna', enabled: true, friendlyName: 'Den Server', ip: '127.0.0.1' });
		 LibraryRegistry.addLibrary({ libraryId: 'smb-e2e', type: 'smb', enabled: true, friendlyName: 'Attic Share', host: '127.0.0.1' });
		 LibraryRegistry.addLibrary({ libraryId: 'filesystem-gone', type: 'filesystem', enabled: true, friendlyName: 'Gone Disk', rootPath: args[0] });
		 LibraryRegistry.addLibrary({ libraryId: 'filesystem-off', type: 'filesystem', enabled: false, friendlyName: 'Shelved', rootPath: args[1] });`,
		join(folder, 'nowhere'),
		root
	);
	await app.goto('/app/libraries');
	const rows = () =>
		execute(`return [...document.querySelectorAll('[data-testid="library-row"]')].map((row) => ({
			card: row.closest('section').id,
			name: row.querySelector('[data-testid="library-row-name"]').textContent.trim(),
			lines: [...row.querySelectorAll('[data-testid="library-address"]')].map((line) => [
				line.querySelector('[data-testid="availability-dot"]').getAttribute('aria-label'),
				line.querySelector('[data-testid="address-label"]')?.textContent ?? '',
				line.querySelector('[data-testid="address-value"]').textContent
			])
		}));`);
	const line = async (name, index) => (await rows()).find((row) => row.name === name)?.lines[index]?.[0];
	// The reachability check writes what it finds every 5 s.
	await waitFor(
		async () =>
			(await line('Den Server', 0)) === 'Not accessible' && (await line('Gone Disk', 0)) === 'Not accessible',
		{ timeout: 20000, what: 'the first reachability check' }
	);

	const list = await rows();
	const byName = Object.fromEntries(list.map((row) => [row.name, row]));
	assert.deepEqual(byName['Den Server'], {
		card: 'libraries-dlna',
		name: 'Den Server',
		lines: [
			['Not accessible', 'LAN', '127.0.0.1'],
			['Not accessible', 'Tailscale', '-']
		]
	});
	// The record names no share, so the share check cannot run: its LAN and remote lines stay unchecked.
	assert.equal(byName['Attic Share'].card, 'libraries-smb');
	assert.deepEqual(
		byName['Attic Share'].lines.map(([, label]) => label),
		['Proxy', 'LAN', 'Tailscale']
	);
	assert.deepEqual(byName['Attic Share'].lines.slice(1), [
		['Not yet checked', 'LAN', 'smb://127.0.0.1/'],
		['Not yet checked', 'Tailscale', '-']
	]);
	assert.deepEqual(byName['Fixture Music'], {
		card: 'libraries-filesystem',
		name: 'Fixture Music',
		lines: [['Accessible', '', root]]
	});
	assert.deepEqual(byName['Gone Disk'].lines, [['Not accessible', '', join(folder, 'nowhere')]]);
	assert.deepEqual(byName.Shelved.lines, []);
	assert.deepEqual(
		list.filter((row) => row.card === 'libraries-filesystem').map((row) => row.name),
		['Fixture Music', 'Gone Disk', 'Shelved']
	);
});

test('switching a library off takes its tracks out of search, on brings them back', async () => {
	const toggle = `[data-library-id="${libraryId}"] [data-testid="library-row-toggle"]`;
	await click(toggle);
	await waitFor(async () => (await searchTitles('prism')).length === 0, {
		what: 'the tracks to leave search'
	});
	assert.equal(
		await execute(
			`return document.querySelector('[data-library-id="${libraryId}"]').classList.contains('opacity-50');`
		),
		true
	);
	assert.deepEqual(await texts(`[data-library-id="${libraryId}"] [data-testid="library-address"]`), []);
	await click(toggle);
	await waitFor(async () => (await searchTitles('prism')).length === 2, {
		what: 'the tracks back in search'
	});
});

test('deleting the library after "Yes" takes its albums out of browse and search', async () => {
	await app.goto(`/app/library/${libraryId}`);
	// The insights come in after the screen and push the button below them down: a click on the way
	// lands on the insights instead.
	await waitFor(() => shown('[data-testid="insights-table"]'), { what: 'the insights' });
	await answeredDialogs(app);
	await answerDialogs(app, ['No']);
	await click('[data-testid="btn-delete-library"]');
	await waitFor(async () => (await answeredDialogs(app)).length === 1, { what: 'the first question' });
	assert.equal(await path(), `/app/library/${libraryId}`);

	await answerDialogs(app, ['Yes']);
	await click('[data-testid="btn-delete-library"]');
	await waitFor(async () => (await path()) === '/app/libraries', { what: 'the libraries list' });
	await waitFor(async () => (await searchTitles('prism')).length === 0, {
		what: 'search without the albums'
	});
	assert.deepEqual(await answeredDialogs(app), [
		{
			dialog: 'message',
			args: {
				message: 'Are you sure you want to delete this library?',
				title: 'Halvix',
				kind: 'warning',
				buttons: 'yes_no'
			}
		}
	]);
	await waitFor(async () => !(await texts('[data-testid="library-row-name"]')).includes('Fixture Music'), {
		what: 'the row to go'
	});
	assert.equal(await app.inPage('return (await window.__halvixTest.countAllRecords()).albums;'), 0);
	await app.goto('/app/browse/latest-albums');
	await waitFor(() => shown('header h1'), { what: 'the latest albums' });
	assert.deepEqual(await texts('[data-testid="album-title-link"]'), []);
});
