// MusicBrainz in the real engine, against the loopback stand-in of the web service, the Cover Art Archive
// and its image host: a folder library of files tagged with MusicBrainz ids, scanned and ingested, then
// enriched by the job its ingest chains, with the covers shown on the album cards; and an untagged album,
// ingested, matched by hand through the two matching screens.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerDialogs, answeredDialogs } from './lib/dialogs.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { albumFolder, matchByHand } from './lib/hand-match.mjs';
import {
	createFolderLibrary,
	reingestFromAlbumScreen,
	runLibraryJobs,
	scanAndIngest
} from './lib/libraries.mjs';
import { startMusicBrainzStandIn } from '../../scripts/musicbrainz-stand-in.mjs';

const standIn = await startMusicBrainzStandIn();
const app = await startApp();
after(async () => {
	await app.stop();
	await standIn.close();
});

const execute = (script, ...args) => app.session.execute(script, ...args);

await app.waitForHooks();
// The service addresses are read when the page loads.
await app.reload(`localStorage.setItem('service-settings', JSON.stringify(arguments[0]))`, {
	musicbrainzApi: standIn.musicbrainzApi,
	coverArtArchive: standIn.coverArtArchive
});

const folder = mkdtempSync(join(tmpdir(), 'halvix-musicbrainz-'));
let libraryId;
let enriched;
/** The library and album of the match made by hand on the matching screens. */
let handMatch;
const summary = `return (await hooks.db.albums.toArray()).map((a) => ({ albumId: a.albumId, title: a.title,
	status: a.musicbrainz.status, error: a.musicbrainz.enrichError ?? null, country: a.country, format: a.format,
	type: a.type, genre: a.genre })).sort((a, b) => a.albumId.localeCompare(b.albumId));`;
after(() => rmSync(folder, { recursive: true, force: true }));

const ids = {
	harbourLights: '44cfb0cc-d350-498e-8ddb-bd1aa54a91da',
	remaster: '4482a5f1-e02b-454c-a1aa-d52456c556e4',
	firstPressing: 'd2779f4a-bbe8-482c-917d-8b2ec6b0f521',
	marlowFinch: '825ecb1c-0ea1-455f-9b5d-bc9912048a24',
	quietOrchard: 'fd8b88be-687d-4f0c-bb07-e0a44358c9e0',
	orchardRelease: '214e2c48-3ae5-4acc-8dc5-82e24919c364',
	elsaVarden: 'aff16dbf-30ef-4458-96bb-a540abe92c84'
};

test('a tagged library, once ingested, is enriched and its album cards show the archive’s covers', async () => {
	const tagged = join(folder, 'tagged');
	albumFolder(join(tagged, 'harbour lights'), {
		title: 'harbour lights',
		albumartist: 'Marlow Finch',
		year: 2003,
		mb: { group: ids.harbourLights, release: ids.remaster, artist: ids.marlowFinch },
		tracks: ['Low Tide', 'intro', 'North Wind']
	});
	albumFolder(join(tagged, 'Quiet Orchard'), {
		title: 'Quiet Orchard',
		albumartist: 'Elsa Varden',
		year: 2011,
		mb: { group: ids.quietOrchard, release: ids.orchardRelease, artist: ids.elsaVarden },
		tracks: ['First Frost', 'Windfall']
	});
	libraryId = await createFolderLibrary(app, tagged, 'Tagged');
	// A new library's scan chains its ingest, and the ingest its enrichment.
	await app.inPage('hooks.Ingest.enqueueScanThenIngest({ libraryId: args[0] });', libraryId);
	const albums = await waitFor(
		async () => {
			const stored = await app.inPage(summary);
			return stored.length === 2 && stored.every(({ status }) => status === 'matched') && stored;
		},
		{ timeout: 60000, interval: 250, what: 'both albums enriched' }
	);
	assert.deepEqual(
		albums,
		[
			{
				albumId: `album-${ids.harbourLights}`,
				title: 'Harbour Lights',
				status: 'matched',
				error: null,
				country: 'GB',
				format: 'lp',
				type: 'studio',
				genre: 'pop'
			},
			{
				albumId: `album-${ids.quietOrchard}`,
				title: 'Quiet Orchard',
				status: 'matched',
				error: null,
				country: 'SE',
				format: 'ep',
				type: 'live',
				genre: 'folk-world'
			}
		].sort((a, b) => a.albumId.localeCompare(b.albumId))
	);
	const titles = await app.inPage(
		`return (await hooks.listAlbumTracks({ albumId: args[0] })).map((t) => t.title);`,
		`album-${ids.harbourLights}`
	);
	assert.deepEqual(titles, ['Low Tide', 'Intro', 'North Wind']);
	enriched = albums;

	const lookups = standIn.requests.filter((r) => r.service === 'musicbrainz');
	assert.equal(lookups.length, 4);
	for (const request of lookups)
		assert.equal(request.headers['user-agent'], 'Halvix/0.9 ( halvix@example.org )');
	const gaps = lookups.slice(1).map((r, i) => r.at - lookups[i].at);
	assert.ok(
		gaps.every((gap) => gap >= 990),
		`gaps between requests: ${gaps}`
	);

	await app.inPage('await hooks.goto(args[0]);', `/app/browse/library/${libraryId}`);
	const covers = await waitFor(
		() =>
			execute(`const images = [...document.querySelectorAll('[data-testid=library-albums] img[alt="Album Cover"]')];
				return images.length === 2 && images.every((img) => img.complete && img.naturalWidth > 0)
					? images.map((img) => img.src.slice(0, 5)) : null;`),
		{ what: 'two covers on the album cards' }
	);
	assert.deepEqual(covers, ['blob:', 'blob:']);
	// The archive's thumbnail addresses were followed to the image host.
	const images = standIn.requests.filter((r) => r.service === 'image').map((r) => r.path);
	assert.deepEqual(images.sort(), [
		`/download/mbid-${ids.orchardRelease}/1001-250.jpg`,
		`/download/mbid-${ids.remaster}/1001-250.jpg`
	]);
});

test('"Reset library" reads the tags again, and its chained enrichment brings the releases back', async () => {
	await app.inPage('await hooks.goto(args[0]);', `/app/library/${libraryId}`);
	await answeredDialogs(app);
	await answerDialogs(app, ['Yes']);
	const reset = '[data-testid="btn-library-reset"]';
	await waitFor(() => execute(`return document.querySelector('${reset}')?.disabled === false;`), {
		what: 'the reset button'
	});
	await app.session.click(await app.session.find(reset));
	const enrichedAgain = await waitFor(
		async () => {
			if (standIn.requests.filter((r) => r.service === 'musicbrainz').length < 8) return false;
			const stored = await app.inPage(summary);
			return stored.every(({ status }) => status === 'matched') && stored;
		},
		{ timeout: 60000, interval: 250, what: 'both albums enriched again' }
	);
	assert.deepEqual(enrichedAgain, enriched);
	const titles = await app.inPage(
		`return (await hooks.listAlbumTracks({ albumId: args[0] })).map((t) => t.title);`,
		`album-${ids.harbourLights}`
	);
	assert.deepEqual(titles, ['Low Tide', 'Intro', 'North Wind']);
});

test('a re-read of one album from its screen chains its enrichment, and the screen shows the release', async () => {
	const albumId = `album-${ids.harbourLights}`;
	const lookupsBefore = standIn.requests.filter((r) => r.service === 'musicbrainz').length;
	await reingestFromAlbumScreen(app, albumId);
	const lookups = await waitFor(
		() => {
			const seen = standIn.requests.filter((r) => r.service === 'musicbrainz').slice(lookupsBefore);
			return seen.length >= 2 && seen;
		},
		{ timeout: 30000, what: 'the re-read album looked up again' }
	);
	// The tags spell the title in lower case; the screen shows the release's spelling once it is applied.
	await waitFor(
		() =>
			execute(`return document.querySelector('#album-info h1')?.textContent.trim() === 'Harbour Lights';`),
		{ what: 'the release shown on the album screen' }
	);
	assert.deepEqual(await app.inPage(summary), enriched);
	assert.equal(lookups.length, 2, 'only the re-read album is looked up');
});

test('an album matched by hand takes the picked release and shows its facts', async () => {
	const untagged = join(folder, 'untagged');
	albumFolder(join(untagged, 'Harbour Lights'), {
		title: 'Harbour Lights',
		albumartist: 'Marlow Finch',
		year: 2001,
		tracks: ['Opening', 'Intro', 'North Wind', 'Unreleased']
	});
	const libraryId = await createFolderLibrary(app, untagged, 'Untagged');
	const jobs = (await scanAndIngest(app, libraryId)).map(({ status }) => status);
	assert.deepEqual(jobs, ['done', 'done']);
	const albumId = await app.inPage(
		'return (await hooks.db.albums.filter((a) => a.libraryId === args[0]).first()).albumId;',
		libraryId
	);
	const { groups, count, selected } = await matchByHand(app, albumId);
	assert.deepEqual(groups, ['Harbour Lights Marlow Finch & The Tide Choir — Album (1999) — score: 100']);
	// Year 2001: both official releases are two years away and the earlier in the list, 2003-05-12, wins.
	assert.equal(count, '3/4 tracks matched');
	assert.equal(selected, 'United Kingdom');
	const header = await waitFor(
		() =>
			execute(`const text = document.querySelector('#album-info')?.textContent.replace(/\\s+/g, ' ') ?? '';
				return text.includes('2 discs') ? text : null;`),
		{ what: 'the release facts on the album screen' }
	);
	assert.match(header, /Harbour Lights/);
	const stored = await app.inPage(
		`const a = await hooks.db.albums.get(args[0]);
		return { id: a.id, status: a.musicbrainz.status, source: a.musicbrainz.source, packaging: a.packaging };`,
		albumId
	);
	assert.deepEqual(stored, { id: ids.remaster, status: 'matched', source: 'api', packaging: 'Jewel Case' });
	handMatch = { libraryId, albumId };
});

/**
 * Clicks "Reset library" on the library's screen and answers its question; resolves once the ingest it
 * starts and the enrichment that ingest chains have ended, with how each ended.
 */
async function resetLibrary(libraryId) {
	await answerDialogs(app, ['Yes']);
	return runLibraryJobs(app, libraryId, 'btn-library-reset', ['ingest', 'enrich']);
}

test('a match made by hand lasts through "Reset library" while MusicBrainz is unreachable', async () => {
	const { libraryId, albumId } = handMatch;
	const stored = `const a = await hooks.db.albums.get(args[0]);
		return { group: a.musicbrainz_releasegroupid, release: a.musicbrainz_albumid, status: a.musicbrainz.status,
			error: a.musicbrainz.enrichError ?? null, packaging: a.packaging ?? null };`;
	await standIn.setReachable(false);
	assert.deepEqual(await resetLibrary(libraryId), ['done', 'done']);
	// The tags hold no ids, so these are the match's; the enrichment could not reach the service.
	const { error, ...afterReset } = await app.inPage(stored, albumId);
	assert.deepEqual(afterReset, {
		group: ids.harbourLights,
		release: ids.remaster,
		status: 'tagged',
		packaging: null
	});
	assert.ok(error, 'the enrichment failed');

	// A re-read after the failed enrichment keeps them too, and its enrichment applies the release again.
	await standIn.setReachable(true);
	assert.deepEqual(await resetLibrary(libraryId), ['done', 'done']);
	assert.deepEqual(await app.inPage(stored, albumId), {
		group: ids.harbourLights,
		release: ids.remaster,
		status: 'matched',
		error: null,
		packaging: 'Jewel Case'
	});
});

test('a match made by hand and the album’s date outlast its folder renamed and "Refresh"', async () => {
	const { libraryId, albumId } = handMatch;
	const facts = `const a = await hooks.db.albums.get(args[0]);
		const tracks = await hooks.listAlbumTracks({ albumId: args[0] });
		return a && { release: a.musicbrainz_albumid, status: a.musicbrainz.status, packaging: a.packaging ?? null,
			createdAt: a.createdAt, folders: a.sourceIds.map((id) => id.replace(/\\/$/, '').split('/').pop()),
			tracksOnFolder: tracks.filter((t) => t.sourceId === a.sourceId).length };`;
	const before = await app.inPage(facts, albumId);
	assert.deepEqual(before, {
		release: ids.remaster,
		status: 'matched',
		packaging: 'Jewel Case',
		createdAt: before.createdAt,
		folders: ['Harbour Lights'],
		tracksOnFolder: 4
	});
	const untagged = join(folder, 'untagged');
	renameSync(join(untagged, 'Harbour Lights'), join(untagged, 'Harbour Lights (2001)'));
	const jobs = await runLibraryJobs(app, libraryId, 'btn-library-refresh', ['scan', 'ingest', 'enrich']);
	assert.deepEqual(jobs, ['done', 'done', 'done']);
	assert.deepEqual(await app.inPage(facts, albumId), { ...before, folders: ['Harbour Lights (2001)'] });
	const albums = await app.inPage(
		'return (await hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).primaryKeys());',
		libraryId
	);
	assert.deepEqual(albums, [albumId]);
});

test('files retagged to another release of their group are on it after "Reset library"', async () => {
	const albumId = `album-${ids.harbourLights}`;
	const release = `const a = await hooks.db.albums.get(args[0]);
		return { release: a.musicbrainz_albumid, status: a.musicbrainz.status, country: a.country };`;
	assert.deepEqual(await app.inPage(release, albumId), {
		release: ids.remaster,
		status: 'matched',
		country: 'GB'
	});
	albumFolder(join(folder, 'tagged', 'harbour lights'), {
		title: 'harbour lights',
		albumartist: 'Marlow Finch',
		year: 1999,
		mb: { group: ids.harbourLights, release: ids.firstPressing, artist: ids.marlowFinch },
		tracks: ['Low Tide', 'intro', 'North Wind']
	});
	assert.deepEqual(await resetLibrary(libraryId), ['done', 'done']);
	assert.deepEqual(await app.inPage(release, albumId), {
		release: ids.firstPressing,
		status: 'matched',
		country: 'US'
	});
});
