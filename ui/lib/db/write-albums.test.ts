// Many albums in one write: the same rows, results and log rows as writing them one at a time.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { writeAlbum, writeAlbums, type AlbumWrite } from './albums';
import { db } from './database';
import type { ArtistRecord } from './records';
import { album, artist, track } from './test-rows';
import { clearAllTables } from './whole';

beforeEach(() => clearAllTables());
afterEach(() => vi.restoreAllMocks());

const bad = { ...track('track-bad', 'album-2'), trackId: undefined } as never;

function writes(): AlbumWrite[] {
	return [
		{
			artists: [artist('artist-1')],
			album: album('album-1', { libraryIds: ['a'], sourceIds: ['s1'], createdAt: 'T1' }),
			tracks: [track('track-1', 'album-1')]
		},
		{
			artists: [artist('artist-2'), artist('artist-1')],
			album: album('album-2'),
			tracks: [track('track-2', 'album-2'), bad, track('track-3', 'album-2')]
		},
		// The same album again: merged with what the first write stored.
		{
			artists: [],
			album: album('album-1', { libraryIds: ['b'], sourceIds: ['s2'], createdAt: 'T2', title: 'Again' }),
			tracks: [track('track-4', 'album-1')]
		}
	];
}

async function snapshot() {
	const [albums, artists, tracks, logs] = await Promise.all([
		db.albums.toArray(),
		db.artists.toArray(),
		db.tracks.toArray(),
		db.logs.toArray()
	]);
	return { albums, artists, tracks, logs: logs.map(({ operation, params }) => ({ operation, params })) };
}

describe('writeAlbums', () => {
	it('stores, reports and logs what writing each album on its own would', async () => {
		await db.albums.put(album('album-2', { libraryIds: ['old'], sourceIds: ['s0'], createdAt: 'T0' }));
		const together = await writeAlbums(writes());
		const batched = await snapshot();

		await clearAllTables();
		await db.albums.put(album('album-2', { libraryIds: ['old'], sourceIds: ['s0'], createdAt: 'T0' }));
		const oneByOne = [];
		for (const write of writes()) oneByOne.push(await writeAlbum(write));

		expect(together).toEqual(oneByOne);
		expect(batched).toEqual(await snapshot());
		expect(batched.albums.find((a) => a.albumId === 'album-1')).toMatchObject({
			title: 'Again',
			libraryIds: ['a', 'b'],
			sourceIds: ['s1', 's2'],
			createdAt: 'T1'
		});
		expect(batched.albums.find((a) => a.albumId === 'album-2')).toMatchObject({
			libraryIds: ['old', 'lib-a'],
			createdAt: 'T0'
		});
		expect(together.map((result) => result.errors.tracks.map((failure) => failure.item))).toEqual([
			[],
			[bad],
			[]
		]);
		expect(batched.logs.map((row) => row.operation)).toEqual(['WRITE_ALBUM_TRACKS']);
		expect(batched.tracks.map((row) => row.trackId).sort()).toEqual([
			'track-1',
			'track-2',
			'track-3',
			'track-4'
		]);
	});

	it('merges with the stored albums handed over as with the ones it reads itself', async () => {
		const storedBefore = () =>
			db.albums.put(album('album-2', { libraryIds: ['old'], sourceIds: ['s0'], createdAt: 'T0' }));
		await storedBefore();
		const handedOver = await db.transaction('rw', [db.albums, db.artists, db.tracks, db.logs], async () => {
			const stored = await db.albums.bulkGet(writes().map(({ album }) => album.albumId));
			return writeAlbums(writes(), stored);
		});
		const withHandedOver = await snapshot();

		await clearAllTables();
		await storedBefore();
		expect(handedOver).toEqual(await writeAlbums(writes()));
		expect(withHandedOver).toEqual(await snapshot());
	});

	const withArtists = (albumId: string, ...artists: ArtistRecord[]): AlbumWrite => ({
		artists,
		album: album(albumId),
		tracks: [track(`${albumId}-track`, albumId)]
	});
	const nameless = { ...artist('x'), artistId: undefined } as never;
	const linked = { ...artist('artist-1'), musicbrainz_artistid: ['mb-1'] };

	it.each([
		['one artist on every album', [artist('artist-1')], [artist('artist-1')], [artist('artist-1')]],
		[
			'the same id named anew, then as before',
			[artist('artist-1')],
			[artist('artist-1', 'B')],
			[artist('artist-1')]
		],
		['the same id with and without its link', [linked], [artist('artist-1')], [{ ...linked }]],
		['a refused artist on two albums', [nameless, artist('artist-2')], [artist('artist-2')], [nameless]]
	])('stores, reports and logs artists as one album at a time would: %s', async (_, ...artistLists) => {
		const batch = () => artistLists.map((artists, i) => withArtists(`album-${i}`, ...artists));
		const together = await writeAlbums(batch());
		const batched = await snapshot();

		await clearAllTables();
		const oneByOne = [];
		for (const write of batch()) oneByOne.push(await writeAlbum(write));

		expect(together).toEqual(oneByOne);
		expect(batched).toEqual(await snapshot());
	});

	it('puts an artist that several albums carry alike once, and each album still reports its refusal', async () => {
		const bulkPut = vi.spyOn(db.artists, 'bulkPut');
		const results = await writeAlbums([
			withArtists('album-1', artist('artist-1'), nameless),
			withArtists('album-2', artist('artist-2'), artist('artist-1')),
			withArtists('album-3', nameless)
		]);
		expect(bulkPut.mock.calls.map(([rows]) => rows)).toEqual([
			[artist('artist-2'), artist('artist-1'), nameless]
		]);
		expect(results.map((result) => result.errors.artists.map((failure) => failure.item))).toEqual([
			[nameless],
			[],
			[nameless]
		]);
		expect((await db.logs.toArray()).map((row) => row.operation)).toEqual([
			'WRITE_ALBUM_ARTISTS',
			'WRITE_ALBUM_ARTISTS'
		]);
		expect((await db.artists.toArray()).map((row) => row.artistId)).toEqual(['artist-1', 'artist-2']);
	});

	const retitled = (trackId: string) => track(trackId, 'album-1', { title: 'Retitled' });

	it.each([
		['a track stored as given', [[track('track-1', 'album-1')]]],
		['a track stored otherwise', [[retitled('track-1')]]],
		[
			'a track changed by the first copy and given back as stored',
			[[retitled('track-1')], [track('track-1', 'album-1')]]
		],
		['a stored track moved to another album', [[track('track-1', 'album-2')]]]
	])('stores tracks over the stored ones as one album at a time would: %s', async (_, trackLists) => {
		const storedBefore = () =>
			writeAlbum({ artists: [], album: album('album-1'), tracks: [track('track-1', 'album-1')] });
		const batch = () =>
			trackLists.map((tracks) => ({ artists: [], album: album(tracks[0].albumId), tracks }));
		await storedBefore();
		const together = await writeAlbums(batch());
		const batched = await snapshot();

		await clearAllTables();
		await storedBefore();
		const oneByOne = [];
		for (const write of batch()) oneByOne.push(await writeAlbum(write));

		expect(together).toEqual(oneByOne);
		expect(batched).toEqual(await snapshot());
	});

	it.each([
		['carries as many tracks as it holds: the stored one is left out', 2, ['track-2']],
		['carries fewer tracks than it holds: it is not read', 3, ['track-1', 'track-2']]
	])('a stored album whose write %s', async (_, held, put) => {
		const stored = album('album-1', { tracks: held });
		await writeAlbum({ artists: [], album: stored, tracks: [track('track-1', 'album-1')] });
		const bulkPut = vi.spyOn(db.tracks, 'bulkPut');
		const given = [track('track-1', 'album-1'), track('track-2', 'album-1')];
		const [result] = await writeAlbums([{ artists: [], album: stored, tracks: given }]);
		expect(bulkPut.mock.calls.map(([rows]) => rows.map((row) => row.trackId))).toEqual([put]);
		expect(result.tracksIds).toEqual(['track-1', 'track-2']);
	});

	it('writes nothing for an empty list', async () => {
		expect(await writeAlbums([])).toEqual([]);
		expect(await snapshot()).toEqual({ albums: [], artists: [], tracks: [], logs: [] });
	});
});
