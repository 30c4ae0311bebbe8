// Short sequences of user actions that the generated library sequences found harmful, in the real engine,
// whose IndexedDB transactions are not the in-memory one's: a hand-matched album whose folder is renamed
// and whose first read there fails, then Refresh twice; two albums tagged with their release groups, one of
// them matched by hand to another release, then "Reset library"; a hand-matched album whose folder a tagger
// renames as it corrects the album tag, then Refresh; an album of two discs in two folders, one of them
// renamed by a tagger that names its files anew, then Refresh; and a hand-matched album of two discs in two
// folders, one of them then deleted, then Refresh. Each album keeps its date, a match while its files agree
// with it, and lists each of its files once.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerDialogs } from './lib/dialogs.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { albumFolder, matchByHand } from './lib/hand-match.mjs';
import { createFolderLibrary, runLibraryJobs, scanAndIngest } from './lib/libraries.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';
import { startMusicBrainzStandIn } from '../../scripts/musicbrainz-stand-in.mjs';

runInOwnNetwork(import.meta.url);

const standIn = await startMusicBrainzStandIn();
const folder = mkdtempSync(join(tmpdir(), 'halvix-library-sequences-'));
after(async () => {
	await standIn.close();
	rmSync(folder, { recursive: true, force: true });
});

/** The app of the running test: each starts with a library of its own, as the same albums would be one. */
let app;

async function openApp(t) {
	app = await startApp();
	t.after(() => app.stop());
	await app.waitForHooks();
	// The service addresses are read when the page loads.
	await app.reload(`localStorage.setItem('service-settings', JSON.stringify(arguments[0]))`, {
		musicbrainzApi: standIn.musicbrainzApi,
		coverArtArchive: standIn.coverArtArchive
	});
}

const ids = {
	harbourLights: '44cfb0cc-d350-498e-8ddb-bd1aa54a91da',
	harbourReleases: ['4482a5f1-e02b-454c-a1aa-d52456c556e4', 'd2779f4a-bbe8-482c-917d-8b2ec6b0f521'],
	marlowFinch: '825ecb1c-0ea1-455f-9b5d-bc9912048a24',
	quietOrchard: 'fd8b88be-687d-4f0c-bb07-e0a44358c9e0',
	orchardRelease: '214e2c48-3ae5-4acc-8dc5-82e24919c364',
	elsaVarden: 'aff16dbf-30ef-4458-96bb-a540abe92c84'
};

const albums = {
	harbour: {
		title: 'Harbour Lights',
		albumartist: 'Marlow Finch',
		tracks: ['Low Tide', 'Intro'],
		seconds: (i) => 1 + i
	},
	orchard: {
		title: 'Quiet Orchard',
		albumartist: 'Elsa Varden',
		tracks: ['First Frost', 'Windfall'],
		seconds: (i) => 1 + i
	}
};

/** Each album of the library: its folder's name, release, match source, date, and its tracks and their files. */
const facts = (libraryId) =>
	app.inPage(
		`const albums = await hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).toArray();
		 const rows = [];
		 for (const a of albums) {
			const tracks = await hooks.listAlbumTracks({ albumId: a.albumId });
			rows.push({ albumId: a.albumId, folder: a.sourceId.replace(/\\/$/, '').split('/').pop(),
				release: a.musicbrainz_albumid ?? null, source: a.musicbrainz.source ?? null, createdAt: a.createdAt,
				tracks: tracks.length, files: new Set(tracks.map((t) => t.sourceRef.split('/').pop())).size });
		 }
		 return rows.sort((a, b) => a.folder.localeCompare(b.folder));`,
		libraryId
	);

const folderStatuses = (libraryId) =>
	app.inPage(
		`return (await hooks.db.folders.where('libraryId').equals(args[0]).toArray())
			.map((f) => [f.path.split('/').pop(), f.synced, f.state]).sort();`,
		libraryId
	);

/** How the library's jobs ended, and how many folders its ingest listed as errors. */
async function refresh(libraryId) {
	return runLibraryJobs(app, libraryId, 'btn-library-refresh', ['scan', 'ingest', 'enrich']);
}

async function newLibrary(name) {
	const root = join(folder, name);
	for (const [dir, album] of Object.entries(albums)) albumFolder(join(root, dir), album);
	const libraryId = await createFolderLibrary(app, root, name);
	assert.deepEqual(
		(await scanAndIngest(app, libraryId)).map(({ status }) => status),
		['done', 'done']
	);
	return { root, libraryId };
}

/** A new app and library of both albums, Harbour Lights matched by hand; the facts of both. */
async function harbourMatched(t, name) {
	await openApp(t);
	const { root, libraryId } = await newLibrary(name);
	const [harbour] = await facts(libraryId);
	await matchByHand(app, harbour.albumId);
	const [matched, orchard] = await facts(libraryId);
	assert.equal(matched.source, 'api');
	return { root, libraryId, matched, orchard };
}

test('a hand-matched album whose folder is renamed and whose first read there fails keeps its match and date through two Refreshes', async (t) => {
	const { root, libraryId, matched, orchard } = await harbourMatched(t, 'renamed');

	renameSync(join(root, 'harbour'), join(root, 'harbour (2003)'));
	// The files are there but cannot be read yet, as on a disk still being copied to.
	const renamed = join(root, 'harbour (2003)');
	for (const name of readdirSync(renamed)) writeFileSync(join(renamed, name), 'not audio yet');
	assert.deepEqual(await refresh(libraryId), ['done', 'done', 'done']);
	assert.deepEqual(await facts(libraryId), [matched, orchard]);
	// The folder gone stays noted while its album waits for the read that takes it over.
	assert.deepEqual(await folderStatuses(libraryId), [
		['harbour (2003)', 3, 'active'],
		['harbour', 2, 'missing'],
		['orchard', 2, 'active']
	]);

	albumFolder(renamed, albums.harbour);
	assert.deepEqual(await refresh(libraryId), ['done', 'done', 'done']);
	assert.deepEqual(await facts(libraryId), [{ ...matched, folder: 'harbour (2003)' }, orchard]);
	assert.deepEqual(await folderStatuses(libraryId), [
		['harbour (2003)', 2, 'active'],
		['orchard', 2, 'active']
	]);
});

test('two albums tagged with their release groups keep their dates through "Reset library", the files’ release over a match by hand', async (t) => {
	await openApp(t);
	const { root, libraryId } = await newLibrary('tagged');
	const [harbour, orchard] = await facts(libraryId);
	await matchByHand(app, harbour.albumId);
	const [matched] = await facts(libraryId);
	const filesRelease = ids.harbourReleases.find((release) => release !== matched.release);

	albumFolder(join(root, 'harbour'), {
		...albums.harbour,
		mb: { group: ids.harbourLights, release: filesRelease, artist: ids.marlowFinch }
	});
	albumFolder(join(root, 'orchard'), {
		...albums.orchard,
		mb: { group: ids.quietOrchard, release: ids.orchardRelease, artist: ids.elsaVarden }
	});
	await answerDialogs(app, ['Yes']);
	assert.deepEqual(await runLibraryJobs(app, libraryId, 'btn-library-reset', ['ingest', 'enrich']), [
		'done',
		'done'
	]);
	assert.deepEqual(await facts(libraryId), [
		{ ...harbour, albumId: `album-${ids.harbourLights}`, release: filesRelease, source: 'api' },
		{ ...orchard, albumId: `album-${ids.quietOrchard}`, release: ids.orchardRelease, source: 'api' }
	]);
	assert.deepEqual(await folderStatuses(libraryId), [
		['harbour', 2, 'active'],
		['orchard', 2, 'active']
	]);
});

test('a hand-matched album whose folder a tagger renames as it corrects the album tag keeps its match and date through Refresh', async (t) => {
	const { root, libraryId, matched, orchard } = await harbourMatched(t, 'tagger');

	// The same files, by name and length, under the corrected tag and in the folder named from it.
	const corrected = { ...albums.harbour, title: 'Harbour Lights (Remastered)' };
	const renamed = join(root, 'Marlow Finch - Harbour Lights (Remastered)');
	renameSync(join(root, 'harbour'), renamed);
	albumFolder(renamed, corrected);
	assert.deepEqual(await refresh(libraryId), ['done', 'done', 'done']);
	const [retagged, ...others] = await facts(libraryId);
	assert.deepEqual(others, [orchard]);
	assert.notEqual(retagged.albumId, matched.albumId, 'the corrected tag gives the album another id');
	assert.deepEqual(
		{ ...retagged, albumId: matched.albumId },
		{ ...matched, folder: 'Marlow Finch - Harbour Lights (Remastered)' }
	);
	assert.deepEqual(await folderStatuses(libraryId), [
		['Marlow Finch - Harbour Lights (Remastered)', 2, 'active'],
		['orchard', 2, 'active']
	]);
});

const discs = { CD1: ['Low Tide', 'Intro', 'Breakwater'], CD2: ['High Water', 'Outro', 'Lighthouse'] };

/** A new library of one album of two discs, each in a folder of its own below `root`/Harbour Lights, read. */
async function twoDiscAlbum(root, name) {
	for (const [n, [dir, tracks]] of Object.entries(discs).entries())
		albumFolder(join(root, 'Harbour Lights', dir), {
			title: 'Harbour Lights',
			albumartist: 'Marlow Finch',
			tracks,
			seconds: (i) => 1 + i + 3 * n,
			disc: `${n + 1}/2`
		});
	const libraryId = await createFolderLibrary(app, root, name);
	assert.deepEqual(
		(await scanAndIngest(app, libraryId)).map(({ status }) => status),
		['done', 'done']
	);
	return libraryId;
}

/** The folders the album's tracks are files of. */
const trackFolders = (albumId) =>
	app.inPage(
		`return [...new Set((await hooks.listAlbumTracks({ albumId: args[0] })).map((t) => t.sourceId.replace(/\\/$/, '').split('/').pop()))].sort();`,
		albumId
	);

test('an album of two discs in two folders keeps every track and its date once a tagger renames one disc’s folder and names its files anew, through Refresh', async (t) => {
	await openApp(t);
	const root = join(folder, 'renamed-disc');
	const libraryId = await twoDiscAlbum(root, 'Renamed disc');
	const [before] = await facts(libraryId);
	const renamed = join(root, 'Harbour Lights', 'Disc 1');
	renameSync(join(root, 'Harbour Lights', 'CD1'), renamed);
	discs.CD1.forEach((title, i) =>
		renameSync(join(renamed, `0${i + 1}.flac`), join(renamed, `0${i + 1} - Marlow Finch - ${title}.flac`))
	);
	assert.deepEqual(await refresh(libraryId), ['done', 'done', 'done']);
	const [after, ...others] = await facts(libraryId);
	assert.deepEqual(others, []);
	assert.deepEqual(
		{ albumId: after.albumId, createdAt: after.createdAt, tracks: after.tracks, files: after.files },
		{ albumId: before.albumId, createdAt: before.createdAt, tracks: 6, files: 6 }
	);
	assert.deepEqual(await trackFolders(before.albumId), ['CD2', 'Disc 1']);
	assert.deepEqual(await folderStatuses(libraryId), [
		['CD2', 2, 'active'],
		['Disc 1', 2, 'active']
	]);
});

test('a hand-matched album of two discs in two folders lists every track, and keeps the disc left with its match and date once the other folder is deleted, through Refresh', async (t) => {
	await openApp(t);
	const root = join(folder, 'discs');
	const libraryId = await twoDiscAlbum(root, 'Discs');
	const [{ albumId }] = await facts(libraryId);
	/** The track titles the album's screen lists. */
	const listedTitles = async () => {
		await app.inPage('await hooks.goto(args[0]);', `/app/album/${encodeURIComponent(albumId)}`);
		return waitFor(
			() =>
				app.session
					.execute(`const titles = [...document.querySelectorAll('[data-testid=track-card] [data-testid=track-title]')]
					.map((e) => e.textContent.trim());
					return titles.length > 0 && titles;`),
			{ what: 'the album screen’s tracks' }
		);
	};
	assert.deepEqual((await listedTitles()).sort(), [...discs.CD1, ...discs.CD2].sort());
	await matchByHand(app, albumId);
	const [matched] = await facts(libraryId);
	assert.equal(matched.source, 'api');

	rmSync(join(root, 'Harbour Lights', 'CD1'), { recursive: true });
	assert.deepEqual(await refresh(libraryId), ['done', 'done', 'done']);
	const [left, ...others] = await facts(libraryId);
	assert.deepEqual(others, []);
	assert.deepEqual(
		{ release: left.release, source: left.source, createdAt: left.createdAt, tracks: left.tracks },
		{ release: matched.release, source: 'api', createdAt: matched.createdAt, tracks: 3 }
	);
	// Titled as the match gives them now; the files they are are the disc left's.
	assert.equal((await listedTitles()).length, 3);
	assert.deepEqual(await trackFolders(albumId), ['CD2']);
});
