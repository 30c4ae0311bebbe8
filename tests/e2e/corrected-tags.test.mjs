// Tag corrections, "Reset library" and an album screen's resync in the real engine, against the loopback
// stand-in of MusicBrainz: files retagged to another release of their group are listed once on their album's
// screen, and albums matched by hand on the matching screens keep their matches and dates once their album
// tags are corrected.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerDialogs } from './lib/dialogs.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { albumFolder, matchByHand } from './lib/hand-match.mjs';
import { createFolderLibrary, reingestFromAlbumScreen, scanAndIngest } from './lib/libraries.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';
import { startMusicBrainzStandIn } from '../../scripts/musicbrainz-stand-in.mjs';

runInOwnNetwork(import.meta.url);

const standIn = await startMusicBrainzStandIn();
const app = await startApp();
const folder = mkdtempSync(join(tmpdir(), 'halvix-corrected-tags-'));
after(async () => {
	await app.stop();
	await standIn.close();
	rmSync(folder, { recursive: true, force: true });
});

const execute = (script, ...args) => app.session.execute(script, ...args);

await app.waitForHooks();
// The service addresses are read when the page loads.
await app.reload(`localStorage.setItem('service-settings', JSON.stringify(arguments[0]))`, {
	musicbrainzApi: standIn.musicbrainzApi,
	coverArtArchive: standIn.coverArtArchive
});

const ids = {
	quietOrchard: 'fd8b88be-687d-4f0c-bb07-e0a44358c9e0',
	elsaVarden: 'aff16dbf-30ef-4458-96bb-a540abe92c84',
	orchard: {
		release: '214e2c48-3ae5-4acc-8dc5-82e24919c364',
		tracks: ['37f91492-ffb1-4b42-9d32-786ea9a4eb6d', '07337c8c-e7ad-42e6-9c32-1294381c0bf2']
	},
	orchardReissue: {
		release: 'a34aeb51-3505-4ebd-bf03-575a3a3a4313',
		tracks: ['5a0c1e2f-3b4d-4c5e-8f60-718293a4b5c6', '6b1d2f30-4c5e-4d6f-9071-8293a4b5c6d7']
	}
};

/** Each track of an album a second longer than the one before. */
const toneLength = (i) => 1 + i;

/**
 * Clicks "Reset library" on the library's screen and answers its question; resolves once the ingest it
 * starts and the enrichment that ingest chains have ended, with how each ended and what the ingest listed
 * as its errors. Watched from inside the page, every turn, so that no job comes and goes between two looks.
 */
async function resetLibrary(libraryId) {
	await app.inPage('await hooks.goto(args[0]);', `/app/library/${libraryId}`);
	const button = '[data-testid="btn-library-reset"]';
	await waitFor(() => execute(`return document.querySelector('${button}')?.disabled === false;`), {
		what: 'the reset button'
	});
	await answerDialogs(app, ['Yes']);
	await execute(
		`const { listJobs } = window.__halvixTest.Ingest;
		const [libraryId] = arguments;
		window.__jobs = (async () => {
			let ingest;
			while (!(ingest = listJobs({ libraryId }).find((j) => j.type === 'ingest')))
				await new Promise((resolve) => setTimeout(resolve));
			await ingest.finished;
			await Promise.resolve();
			const enrich = listJobs({ libraryId }).find((j) => j.type === 'enrich');
			return { ingest: ingest.status, errors: ingest.errors.length, enrich: enrich && (await enrich.finished).status };
		})();`,
		libraryId
	);
	await app.session.click(await app.session.find(button));
	return app.inPage('return await window.__jobs;');
}

test('files retagged to another release of their group are listed once on the album screen after "Reset library"', async () => {
	const dir = join(folder, 'tagged', 'Quiet Orchard');
	const album = {
		title: 'Quiet Orchard',
		albumartist: 'Elsa Varden',
		tracks: ['First Frost', 'Windfall'],
		seconds: toneLength
	};
	const tagged = (release) => ({
		...album,
		mb: { group: ids.quietOrchard, artist: ids.elsaVarden, ...release }
	});
	albumFolder(dir, tagged(ids.orchard));
	const libraryId = await createFolderLibrary(app, join(folder, 'tagged'), 'Tagged');
	assert.deepEqual(
		(await scanAndIngest(app, libraryId)).map(({ status }) => status),
		['done', 'done']
	);
	const albumId = `album-${ids.quietOrchard}`;

	albumFolder(dir, tagged(ids.orchardReissue));
	assert.deepEqual(await resetLibrary(libraryId), { ingest: 'done', errors: 0, enrich: 'done' });
	await app.inPage('await hooks.goto(args[0]);', `/app/album/${encodeURIComponent(albumId)}`);
	const titles = await waitFor(
		() =>
			execute(`const titles = [...document.querySelectorAll('[data-testid=track-card] [data-testid=track-title]')]
				.map((e) => e.textContent.trim());
				return titles.length > 0 && titles;`),
		{ what: 'the album screen’s tracks' }
	);
	assert.deepEqual(titles, ['First Frost', 'Windfall']);
	const stored = await app.inPage(
		`return (await hooks.listAlbumTracks({ albumId: args[0] })).map((t) => t.trackId);`,
		albumId
	);
	assert.deepEqual(
		stored,
		ids.orchardReissue.tracks.map((id) => `track-${id}`)
	);
});

test('two albums matched by hand keep their matches and dates through corrected album tags and "Reset library"', async () => {
	const root = join(folder, 'untagged');
	const albums = [
		{
			dir: 'harbour',
			title: 'Harbour Lights',
			albumartist: 'Marlow Finch',
			tracks: ['Low Tide', 'Intro'],
			seconds: toneLength
		},
		{
			dir: 'orchard',
			title: 'Quiet Orchard',
			albumartist: 'Elsa Varden',
			tracks: ['First Frost', 'Windfall'],
			seconds: toneLength
		}
	];
	for (const album of albums) albumFolder(join(root, album.dir), album);
	const libraryId = await createFolderLibrary(app, root, 'Untagged');
	assert.deepEqual(
		(await scanAndIngest(app, libraryId)).map(({ status }) => status),
		['done', 'done']
	);
	const matches = `return (await hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).toArray())
		.map((a) => ({ release: a.musicbrainz_albumid ?? null, source: a.musicbrainz.source ?? null,
			createdAt: a.createdAt, folder: a.sourceId.replace(/\\/$/, '').split('/').pop() }))
		.sort((a, b) => a.folder.localeCompare(b.folder));`;
	const albumIds = await app.inPage(
		'return hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).primaryKeys();',
		libraryId
	);
	for (const albumId of albumIds) await matchByHand(app, albumId);
	const matched = await app.inPage(matches, libraryId);
	assert.deepEqual(
		matched.map(({ source, folder }) => ({ source, folder })),
		[
			{ source: 'api', folder: 'harbour' },
			{ source: 'api', folder: 'orchard' }
		]
	);

	for (const album of albums)
		albumFolder(join(root, album.dir), { ...album, title: `${album.title} (Remastered)` });
	assert.deepEqual(await resetLibrary(libraryId), { ingest: 'done', errors: 0, enrich: 'done' });
	assert.deepEqual(await app.inPage(matches, libraryId), matched);
	const kept = await app.inPage(
		`const albums = await hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).toArray();
		 const folders = await hooks.db.folders.where('libraryId').equals(args[0]).toArray();
		 return { albums: albums.length, tracks: (await hooks.db.tracks.where('albumId').anyOf(albums.map((a) => a.albumId)).count()),
			folders: folders.map((f) => f.synced) };`,
		libraryId
	);
	assert.deepEqual(kept, { albums: 2, tracks: 4, folders: [2, 2] });
});

test('an album matched by hand keeps its match and date through a corrected album tag and its screen’s resync', async () => {
	const root = join(folder, 'resync');
	const album = {
		title: 'Harbour Lights',
		albumartist: 'Marlow Finch',
		tracks: ['Low Tide', 'Intro'],
		seconds: toneLength
	};
	albumFolder(join(root, 'harbour'), album);
	const libraryId = await createFolderLibrary(app, root, 'Resync');
	assert.deepEqual(
		(await scanAndIngest(app, libraryId)).map(({ status }) => status),
		['done', 'done']
	);
	const facts = `return (await hooks.db.albums.filter((a) => a.libraryIds.includes(args[0])).toArray())
		.map((a) => ({ albumId: a.albumId, release: a.musicbrainz_albumid ?? null,
			source: a.musicbrainz.source ?? null, createdAt: a.createdAt }));`;
	const [{ albumId }] = await app.inPage(facts, libraryId);
	await matchByHand(app, albumId);
	const [matched] = await app.inPage(facts, libraryId);
	assert.equal(matched.source, 'api');

	// Not the title the albums of the test before were corrected to, which would make this one of them.
	albumFolder(join(root, 'harbour'), { ...album, title: `${album.title} (Deluxe)` });
	await reingestFromAlbumScreen(app, albumId);
	const [rebuilt] = await waitFor(
		async () => {
			const stored = await app.inPage(facts, libraryId);
			return stored.length === 1 && stored[0].albumId !== albumId && stored;
		},
		{ what: 'the album stored as its corrected tags give it' }
	);
	assert.deepEqual({ ...rebuilt, albumId }, matched);
});
