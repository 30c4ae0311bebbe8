// Ingestion in the real engine over sources as a user's disks leave them: an album held by two folder
// libraries whose one copy becomes unreadable while the other is moved away, followed by the add of a
// third library; an album whose one copy left keeps a file that never reads, listed for the user to
// rebuild from what is left, and played; and ten-minute Ogg Vorbis and Opus files, ingested with their
// length.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerDialogs } from './lib/dialogs.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { createFolderLibrary, playAlbumByTitle, scanAndIngest } from './lib/libraries.mjs';
import { fileCaptureDevice } from './lib/alsa-capture.mjs';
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

const { env: captureEnv } = fileCaptureDevice(folder);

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
	app = await startApp({ env: captureEnv });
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

/** Refresh on the library's screen, as the user presses it; resolves once its scan, ingest and enrichment ended. */
async function refresh(libraryId) {
	await app.goto(`/app/library/${libraryId}`);
	await app.inPage('hooks.LibraryRegistry.updateLibrary(args[0], { lastScannedAt: undefined });', libraryId);
	await click('[data-testid="btn-library-refresh"]');
	await waitFor(
		() =>
			app.inPage(
				`return !!hooks.LibraryRegistry.getLibrary(args[0]).lastScannedAt
					&& hooks.Ingest.listJobs({ libraryId: args[0] }).length === 0;`,
				libraryId
			),
		{ timeout: 60000, what: 'the refresh to end' }
	);
}

test('an album whose copy left keeps a file that never reads is listed for resolution and rebuilt from it', async () => {
	const seams = {
		dir: 'Mica Sextet/Split Seams',
		artist: 'Mica Sextet',
		album: 'Split Seams',
		ext: 'flac',
		titles: ['Warp', 'Weft', 'Selvage']
	};
	const primary = join(folder, 'seams-a');
	const other = join(folder, 'seams-b');
	writeToneAlbums(primary, [seams], { seconds: 0.5 });
	cpSync(primary, other, { recursive: true });
	const primaryId = await createFolderLibrary(app, primary, 'Seams A');
	const otherId = await createFolderLibrary(app, other, 'Seams B');
	for (const libraryId of [primaryId, otherId])
		for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);
	const stored = () =>
		app.inPage(
			`const album = await hooks.db.albums.filter((a) => a.title === 'Split Seams').first();
			 const tracks = await hooks.listAlbumTracks({ albumId: album.albumId });
			 return { libraryIds: album.libraryIds, resolution: album.resolutionStatus ?? null,
				tracks: tracks.map((t) => t.sourceRef).sort() };`
		);
	const inPrimary = seams.titles.map((title, i) => join(primary, seams.dir, `0${i + 1} ${title}.flac`));
	assert.deepEqual(await stored(), { libraryIds: [primaryId, otherId], resolution: null, tracks: inPrimary });

	// The other copy's last file goes bad for good, and the first copy goes away.
	writeFileSync(join(other, seams.dir, '03 Selvage.flac'), 'these bytes are no FLAC stream');
	rmSync(join(primary, 'Mica Sextet'), { recursive: true });
	await refresh(primaryId);
	// The first failing pass may be a passing fault: the album waits as it was.
	assert.deepEqual(await stored(), { libraryIds: [primaryId, otherId], resolution: null, tracks: inPrimary });
	const albumId = await app.inPage(
		"return (await hooks.db.albums.filter((a) => a.title === 'Split Seams').first()).albumId;"
	);
	await app.goto(`/app/album/${encodeURIComponent(albumId)}`);
	await click('[data-testid="advanced-toggle"]');
	await app.inPage('hooks.errorList.clear();');
	await execute(
		`[...document.querySelectorAll('[data-testid=album-advanced-panel] button')]
			.find((b) => b.textContent.trim() === 'Re-ingest file metadata').click();`
	);
	const notice = await waitFor(() => app.inPage('return hooks.errorList.list[0]?.message;'), {
		what: 'the resync to fail'
	});
	// It reads the vanished copy, the album's primary one.
	assert.match(notice, /^ALBUM RESYNC FROM SOURCE \| No such file or directory/);

	await refresh(primaryId);
	await app.goto('/app/browse/missing-sources');
	const rows = await waitFor(
		async () => {
			const titles = await execute(
				'return [...document.querySelectorAll("[data-testid=resolution-album] a")].map((a) => a.textContent.trim());'
			);
			const empty = await execute('return document.body.textContent.includes("No albums need resolution.");');
			return (titles.length > 0 || empty) && titles;
		},
		{ what: 'the missing-sources list' }
	);
	// The copy of the first test that never reads at all is listed as well.
	assert.ok(rows.includes('Split Seams'), JSON.stringify(rows));
	await execute(
		`[...document.querySelectorAll('[data-testid=resolution-album] a')]
			.find((a) => a.textContent.trim() === 'Split Seams').click();`
	);
	await waitFor(() => execute('return location.pathname.startsWith("/app/album/");'), {
		what: 'the album screen'
	});
	await execute(
		`[...document.querySelectorAll('#album-info button')].find((b) => b.textContent.trim() === 'Resolve').click();`
	);
	const readable = seams.titles
		.slice(0, 2)
		.map((title, i) => join(other, seams.dir, `0${i + 1} ${title}.flac`));
	await waitFor(async () => (await stored()).resolution === null, { what: 'the album rebuilt' });
	assert.deepEqual(await stored(), { libraryIds: [otherId], resolution: null, tracks: readable });

	await playAlbumByTitle(app, 'Split Seams');
	await waitFor(
		async () => {
			const playlist = await app.invoke('get_playlist');
			return playlist.ok && playlist.value.tracks[0]?.url === readable[0];
		},
		{ what: "the other copy's first track in the native playlist" }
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
