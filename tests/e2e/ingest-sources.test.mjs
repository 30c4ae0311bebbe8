// Ingestion in the real engine over sources as a user's disks leave them: an album held by two folder
// libraries whose one copy becomes unreadable while the other is moved away, followed by the add of a
// third library; and ten-minute Ogg Vorbis and Opus files, ingested with their length.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerDialogs } from './lib/dialogs.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { createFolderLibrary, scanAndIngest } from './lib/libraries.mjs';
import { ffmpeg, metadataArgs, writeToneAlbums } from './lib/media-files.mjs';

const folder = mkdtempSync(join(tmpdir(), 'halvix-ingest-sources-'));
const album = [
	{
		dir: 'Quartz Choir/Glass Hours',
		artist: 'Quartz Choir',
		album: 'Glass Hours',
		ext: 'flac',
		titles: ['Dawn Prism', 'Noon Prism']
	}
];

let app;
const execute = (script, ...args) => app.session.execute(script, ...args);
const css = (selector) => JSON.stringify(selector);
const shown = (selector) => execute(`return !!document.querySelector(${css(selector)});`);

async function click(selector) {
	await waitFor(
		() => execute(`const e = document.querySelector(${css(selector)}); return !!e && !e.disabled;`),
		{ what: selector }
	);
	await app.session.click(await app.session.find(selector));
}

before(async () => {
	app = await startApp();
	await app.waitForHooks();
	await app.session.timeouts(120000);
});
after(async () => {
	await app?.stop();
	rmSync(folder, { recursive: true, force: true });
});

test('a copy that cannot be read while the other is moved away fails no scan, and a new library adds', async () => {
	const first = join(folder, 'first');
	const second = join(folder, 'second');
	writeToneAlbums(first, album, { seconds: 0.5 });
	cpSync(first, second, { recursive: true });
	const firstId = await createFolderLibrary(app, first, 'First');
	const secondId = await createFolderLibrary(app, second, 'Second');
	for (const libraryId of [firstId, secondId])
		for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);
	const sources = 'return (await hooks.db.albums.toArray()).map((a) => a.sourceIds.length);';
	assert.deepEqual(await app.inPage(sources), [2]);

	// The second copy still lists but no longer reads, as a NAS that answers listings and not reads.
	const copy = join(second, album[0].dir);
	for (const name of readdirSync(copy)) writeFileSync(join(copy, name), 'these bytes are no FLAC stream');
	renameSync(join(first, 'Quartz Choir'), join(folder, 'Quartz Choir moved'));
	await app.goto(`/app/library/${firstId}`);
	await app.inPage('hooks.LibraryRegistry.updateLibrary(args[0], { lastScannedAt: undefined });', firstId);
	await click('[data-testid="btn-library-refresh"]');
	// A scan records its time only when it ends done; one that fails says why in the error list.
	const outcome = await waitFor(
		() =>
			app.inPage(
				`const scannedAt = hooks.LibraryRegistry.getLibrary(args[0]).lastScannedAt;
				 const errors = hooks.errorList.list.map((notice) => notice.message);
				 return (scannedAt || errors.length > 0) && { scanned: Boolean(scannedAt), errors };`,
				firstId
			),
		{ timeout: 60000, what: 'the refresh scan to end' }
	);
	assert.deepEqual(outcome, { scanned: true, errors: [] });
	// Nothing was deleted: the album waits for its copy to be readable again.
	assert.deepEqual(await app.inPage(sources), [2]);

	const third = join(folder, 'third');
	writeToneAlbums(
		third,
		[{ ...album[0], dir: 'Basalt Trio/Deep Field', artist: 'Basalt Trio', album: 'Deep Field' }],
		{
			seconds: 0.5
		}
	);
	await app.goto('/app/library/new/files');
	await answerDialogs(app, [third]);
	await click('[data-testid="btn-browse-folder"]');
	await waitFor(
		async () => (await execute('return document.getElementById("folder-path").value;')) === third,
		{
			what: 'the picked folder'
		}
	);
	await click('[data-testid="btn-filesystem-add-import"]');
	await waitFor(() => shown('[data-testid="scan-result"]'), { timeout: 60000, what: 'the scan result' });
	assert.equal(
		await execute('return document.querySelector("[data-testid=scan-result]").textContent.trim();'),
		'Found 1 folders.'
	);
});

test('ten-minute Ogg Vorbis and Opus files are stored with their length', async () => {
	const root = join(folder, 'long');
	const dir = join(root, 'Long Players');
	mkdirSync(dir, { recursive: true });
	const tags = { artist: 'Slate Choir', album_artist: 'Slate Choir', album: 'Long Players' };
	for (const [name, seconds, codec] of [
		['01 Short.ogg', 10, 'libvorbis'],
		['02 Long Vorbis.ogg', 600, 'libvorbis'],
		['03 Long Opus.opus', 600, 'libopus']
	])
		ffmpeg(
			...['-f', 'lavfi', '-i', `anoisesrc=color=pink:amplitude=0.1:sample_rate=44100:duration=${seconds}`],
			...['-ac', '2', '-c:a', codec],
			...metadataArgs({ ...tags, title: name.slice(3, name.lastIndexOf('.')), track: name.slice(0, 2) }),
			join(dir, name)
		);
	const libraryId = await createFolderLibrary(app, root, 'Long');
	for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);
	const lengths = await app.inPage(
		`return (await hooks.db.tracks.toArray()).filter((t) => t.album === 'Long Players')
			.map((t) => [t.title, t.duration]).sort();`
	);
	assert.deepEqual(lengths, [
		['Long Opus', 600],
		['Long Vorbis', 600],
		['Short', 10]
	]);
});
