// MusicBrainz in the real engine, against the loopback stand-in of the web service, the Cover Art Archive
// and its image host: a library of tagged albums enriched by the enrich job with the covers then shown on
// the album cards, and an album matched by hand through the two matching screens.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './lib/harness.mjs';
import { startMusicBrainzStandIn } from '../../scripts/musicbrainz-stand-in.mjs';

const standIn = await startMusicBrainzStandIn();
const app = await startApp();
after(async () => {
	await app.stop();
	await standIn.close();
});

const execute = (script, ...args) => app.session.execute(script, ...args);

async function inPage(body, ...args) {
	const result = await app.run(`const hooks = window.__halvixTest; ${body}`, ...args);
	if (result?.__error) throw new Error(result.__error);
	return result;
}

await waitFor(() => execute('return !!window.__halvixTest;'), { what: 'test hooks' });
// The service addresses are read when the page loads.
await app.reload(`localStorage.setItem('service-settings', JSON.stringify(arguments[0]))`, {
	musicbrainzApi: standIn.musicbrainzApi,
	coverArtArchive: standIn.coverArtArchive
});

const libraryId = 'filesystem-0a1b2c3d';
const ids = {
	harbourLights: '44cfb0cc-d350-498e-8ddb-bd1aa54a91da',
	remaster: '4482a5f1-e02b-454c-a1aa-d52456c556e4',
	quietOrchard: 'fd8b88be-687d-4f0c-bb07-e0a44358c9e0',
	orchardRelease: '214e2c48-3ae5-4acc-8dc5-82e24919c364'
};

/** An album as tags leave it, with its tracks: the MusicBrainz ids when the files carry them. */
function albumWrite(albumId, { title, albumartist, year, mb, tracks }) {
	const now = new Date().toISOString();
	const sourceId = `filesystem::${libraryId}::${albumId}`;
	return {
		artists: [{ artistId: `artist-${albumId}`, name: albumartist }],
		album: {
			albumId,
			indexType: 'album',
			title,
			albumartist,
			albumArtistId: `artist-${albumId}`,
			artistId: `artist-${albumId}`,
			format: 'lp',
			type: 'studio',
			types: ['studio'],
			status: 'official',
			composers: [],
			conductors: [],
			performers: [],
			styles: [],
			disks: 1,
			year,
			tracks: tracks.length,
			duration: 600,
			libraryId,
			libraryIds: [libraryId],
			sourceId,
			sourceIds: [sourceId],
			...(mb
				? {
						musicbrainz_releasegroupid: mb.group,
						musicbrainz_albumid: mb.release,
						musicbrainz: { status: 'tagged', source: 'file', matchedAt: now }
					}
				: { musicbrainz: { status: 'none', matchedAt: now } }),
			createdAt: now,
			updatedAt: now
		},
		tracks: tracks.map(([disk, no, trackTitle], i) => ({
			trackId: `${albumId}-t${i + 1}`,
			indexType: 'track',
			albumId,
			artistId: `artist-${albumId}`,
			sourceId,
			sourceRef: `/music/${albumId}/${i + 1}.flac`,
			sourceTrackId: `${albumId}-t${i + 1}`,
			sourceType: 'filesystem',
			title: trackTitle,
			artist: albumartist,
			album: title,
			artists: [albumartist],
			track: { no, of: tracks.length },
			disk: { no: disk, of: 1 },
			styles: [],
			duration: 200,
			container: 'FLAC',
			codec: 'FLAC',
			sampleRate: 44100,
			bitRate: 16,
			numberOfChannels: 2,
			lossless: true
		}))
	};
}

await inPage(
	`hooks.LibraryRegistry.addLibrary({ libraryId: args[0], type: 'filesystem', enabled: true, friendlyName: 'Tagged',
	   rootPath: '/music', pathAvailable: true });
	 await hooks.writeAlbums(args[1]);`,
	libraryId,
	[
		albumWrite('tagged-harbour', {
			title: 'harbour lights',
			albumartist: 'Marlow Finch',
			year: 2003,
			mb: { group: ids.harbourLights, release: ids.remaster },
			tracks: [
				[1, 1, 'Low Tide'],
				[1, 2, 'intro'],
				[1, 3, 'North Wind']
			]
		}),
		albumWrite('tagged-orchard', {
			title: 'Quiet Orchard',
			albumartist: 'Elsa Varden',
			year: 2011,
			mb: { group: ids.quietOrchard, release: ids.orchardRelease },
			tracks: [
				[1, 1, 'First Frost'],
				[1, 2, 'Windfall']
			]
		})
	]
);

test('the enrich job completes a tagged library and its album cards show the archive’s covers', async () => {
	const job = await inPage(
		`const job = hooks.enqueueEnrichJob({ libraryId: args[0] });
		 const done = await job.finished;
		 return { status: done.status, result: done.result, current: done.enrichCurrent, error: done.error?.message ?? null };`,
		libraryId
	);
	assert.deepEqual(job, { status: 'done', result: { total: 2 }, current: 2, error: null });

	const albums = await inPage(`return (await hooks.db.albums.toArray()).map((a) =>
		({ albumId: a.albumId, title: a.title, status: a.musicbrainz.status, country: a.country, format: a.format, type: a.type, genre: a.genre }));`);
	assert.deepEqual(
		albums.sort((a, b) => a.albumId.localeCompare(b.albumId)),
		[
			{
				albumId: 'tagged-harbour',
				title: 'Harbour Lights',
				status: 'matched',
				country: 'GB',
				format: 'lp',
				type: 'studio',
				genre: 'pop'
			},
			{
				albumId: 'tagged-orchard',
				title: 'Quiet Orchard',
				status: 'matched',
				country: 'SE',
				format: 'ep',
				type: 'live',
				genre: 'folk-world'
			}
		]
	);
	const titles = await inPage(
		`return (await hooks.listAlbumTracks({ albumId: 'tagged-harbour' })).map((t) => t.title);`
	);
	assert.deepEqual(titles, ['Low Tide', 'Intro', 'North Wind']);

	const lookups = standIn.requests.filter((r) => r.service === 'musicbrainz');
	assert.equal(lookups.length, 4);
	for (const request of lookups)
		assert.equal(request.headers['user-agent'], 'Halvix/0.9 ( halvix@example.org )');
	const gaps = lookups.slice(1).map((r, i) => r.at - lookups[i].at);
	assert.ok(
		gaps.every((gap) => gap >= 990),
		`gaps between requests: ${gaps}`
	);

	await inPage('await hooks.goto(args[0]);', `/app/browse/library/${libraryId}`);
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

test('an album matched by hand takes the picked release and shows its facts', async () => {
	await inPage('await hooks.writeAlbums(args[0]);', [
		albumWrite('by-hand', {
			title: 'Harbour Lights',
			albumartist: 'Marlow Finch',
			year: 2001,
			tracks: [
				[1, 1, 'Opening'],
				[1, 2, 'Intro'],
				[1, 3, 'North Wind'],
				[1, 4, 'Unreleased']
			]
		})
	]);
	await inPage('await hooks.goto(args[0]);', '/app/musicbrainz/by-hand');
	const groups = await waitFor(
		() =>
			execute(`const cards = [...document.querySelectorAll('[data-testid=release-group-item]')];
				return cards.length ? cards.map((card) => card.textContent.replace(/\\s+/g, ' ').trim()) : null;`),
		{ what: 'release groups' }
	);
	assert.deepEqual(groups, ['Harbour Lights Marlow Finch & The Tide Choir — Album (1999) — score: 100']);
	await execute(`document.querySelector('[data-testid=release-group-item]').click();`);

	// The count reads 0/0 until the recordings are in.
	const count = await waitFor(
		() =>
			execute(`const text = document.querySelector('[data-testid=track-match-count]')?.textContent.trim();
				return text && !text.startsWith('0/0') ? text : null;`),
		{ what: 'the match count' }
	);
	// Year 2001: both official releases are two years away and the earlier in the list, 2003-05-12, wins.
	assert.equal(count, '3/4 tracks matched');
	const selected = await execute(
		`return document.querySelector('[data-testid=release-item][aria-pressed=true] [data-testid=release-country]').textContent.trim();`
	);
	assert.equal(selected, 'United Kingdom');

	await execute(
		`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Confirm').click();`
	);
	await waitFor(
		() =>
			execute(
				`return location.pathname === '/app/album/by-hand' && !!document.querySelector('#album-info h1');`
			),
		{ what: 'the album screen' }
	);
	const header = await waitFor(
		() =>
			execute(`const text = document.querySelector('#album-info')?.textContent.replace(/\\s+/g, ' ') ?? '';
				return text.includes('2 discs') ? text : null;`),
		{ what: 'the release facts on the album screen' }
	);
	assert.match(header, /Harbour Lights/);
	const stored = await inPage(`const a = await hooks.db.albums.get('by-hand');
		return { id: a.id, status: a.musicbrainz.status, source: a.musicbrainz.source, packaging: a.packaging };`);
	assert.deepEqual(stored, { id: ids.remaster, status: 'matched', source: 'api', packaging: 'Jewel Case' });
});
