// Album, track, artist and folder operations over a real (in-memory) IndexedDB.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import {
	addLibraryToAlbum,
	bulkGetAlbums,
	countAlbumsByFormat,
	countFolderDuplicateAlbums,
	deleteAlbum,
	getAlbumOfTrack,
	getLibraryAlbumsPage,
	listAlbumIdsByTrackCount,
	listAlbumsToEnrich,
	resolveItemRecord,
	updateAlbum,
	updateAlbumAndTracks,
	writeAlbum
} from './albums';
import { countLibraryAlbumArtists, getArtistWithAlbums } from './artists';
import { db } from './database';
import { listAlbumSources } from './folders';
import { FolderState, FolderSyncStatus } from './records';
import { album, artist, folder, track } from './test-rows';
import { countLibraryTracks, listAlbumTracks } from './tracks';
import { clearAllTables } from './whole';

beforeEach(() => clearAllTables());

describe('writeAlbum', () => {
	it('keeps the stored creation time and primary source, and merges the lists', async () => {
		await db.albums.put(
			album('album-1', {
				libraryIds: ['a'],
				sourceIds: ['s1'],
				libraryId: 'a',
				sourceId: 's1',
				createdAt: 'T1'
			})
		);
		const result = await writeAlbum({
			artists: [artist('artist-1')],
			album: album('album-1', {
				title: 'New title',
				libraryId: 'b',
				sourceId: 's2',
				libraryIds: ['b', 'a'],
				sourceIds: ['s2'],
				createdAt: 'T2'
			}),
			tracks: [track('track-1', 'album-1')]
		});
		expect(await db.albums.get('album-1')).toMatchObject({
			title: 'New title',
			libraryIds: ['a', 'b'],
			sourceIds: ['s1', 's2'],
			createdAt: 'T1',
			libraryId: 'a',
			sourceId: 's1'
		});
		expect(result).toEqual({
			albumId: 'album-1',
			artistsIds: ['artist-1'],
			tracksIds: ['track-1'],
			errors: { tracks: [], artists: [] },
			skipped: { artists: 0, tracks: 0 }
		});
		expect(await db.logs.count()).toBe(0);
	});

	it('writes a new album as given', async () => {
		const fresh = album('album-2', { createdAt: 'T2' });
		await writeAlbum({ artists: [], album: fresh, tracks: [] });
		expect(await db.albums.get('album-2')).toEqual(fresh);
	});

	it('stores the other tracks and reports and logs a rejected one', async () => {
		const bad = { ...track('track-bad', 'album-1'), trackId: undefined } as never;
		const result = await writeAlbum({
			artists: [artist('artist-1')],
			album: album('album-1'),
			tracks: [track('track-1', 'album-1'), bad, track('track-2', 'album-1')]
		});
		expect(await db.tracks.toCollection().primaryKeys()).toEqual(['track-1', 'track-2']);
		expect(result.errors.tracks).toEqual([{ item: bad, message: expect.any(String) }]);
		expect(result.errors.artists).toEqual([]);
		const logs = await db.logs.toArray();
		expect(logs.map((row) => row.operation)).toEqual(['WRITE_ALBUM_TRACKS']);
		expect(JSON.parse(logs[0].params)).toHaveLength(1);
	});
});

describe('album reads', () => {
	it.each([
		[20, 20, false],
		[21, 20, true]
	])('a library page over %s albums holds %s with hasMore %s', async (stored, expected, hasMore) => {
		const albums = Array.from({ length: stored }, (_, i) => album(`album-${String(i).padStart(2, '0')}`));
		await db.albums.bulkPut([
			...albums,
			album('album-empty', { tracks: 0 }),
			album('album-z', { libraryIds: ['b'] })
		]);
		const page = await getLibraryAlbumsPage({ libraryId: 'lib-a', limit: 20 });
		expect(page.items).toHaveLength(expected);
		expect(page.hasMore).toBe(hasMore);
		expect(page.items[0]).toMatchObject({ albumId: 'album-00', index: 0 });
		const next = await getLibraryAlbumsPage({ libraryId: 'lib-a', offset: 20 });
		expect(next.items.map((a) => a.index)).toEqual(stored > 20 ? [20] : []);
	});

	it('selects by track-count ranges, lower bound in and upper bound out', async () => {
		await db.albums.bulkPut([
			album('album-5', { tracks: 5 }),
			album('album-6', { tracks: 6 }),
			album('album-1000', { tracks: 1000 })
		]);
		expect(await listAlbumIdsByTrackCount(6, 1000)).toEqual(['album-6']);
	});

	it('lists albums to enrich in matchedAt order, leaving out those not ready', async () => {
		const ready = { musicbrainz_releasegroupid: 'rg', musicbrainz_albumid: 'rel' };
		await db.albums.bulkPut([
			album('album-late', { ...ready, musicbrainz: { status: 'tagged', matchedAt: '2024-02' } }),
			album('album-early', { ...ready, musicbrainz: { status: 'tagged', matchedAt: '2024-01' } }),
			album('album-failed', { ...ready, musicbrainz: { status: 'tagged', matchedAt: '', enrichError: 'x' } }),
			album('album-no-group', {
				musicbrainz_albumid: 'rel',
				musicbrainz: { status: 'tagged', matchedAt: '' }
			}),
			album('album-matched', { ...ready, musicbrainz: { status: 'matched', matchedAt: '' } })
		]);
		expect((await listAlbumsToEnrich({ libraryId: 'lib-a' })).map((a) => a.albumId)).toEqual([
			'album-early',
			'album-late'
		]);
	});

	it('counts formats within a library, folder duplicates and library artists', async () => {
		await db.albums.bulkPut([
			album('album-1', { format: 'ep', sourceIds: ['s1', 's2'], artistId: 'artist-1' }),
			album('album-2', { format: 'ep', libraryIds: ['b'], artistId: 'artist-2' }),
			album('album-3', { format: 'lp', sourceIds: undefined as never, artistId: 'artist-1' })
		]);
		expect(await countAlbumsByFormat({ format: 'ep' })).toBe(2);
		expect(await countAlbumsByFormat({ format: 'ep', libraryId: 'lib-a' })).toBe(1);
		expect(await countFolderDuplicateAlbums()).toBe(1);
		expect(await countLibraryAlbumArtists('lib-a')).toBe(1);
	});

	it('finds the album of a track, and resolves items naming either', async () => {
		await db.albums.put(album('album-1'));
		await db.tracks.put(track('track-1', 'album-1'));
		expect((await getAlbumOfTrack('track-1'))?.albumId).toBe('album-1');
		expect(await getAlbumOfTrack('track-none')).toBeUndefined();
		expect(await bulkGetAlbums(['album-none', 'album-1'])).toEqual([
			undefined,
			expect.objectContaining({ albumId: 'album-1' })
		]);
		expect(await resolveItemRecord({ albumId: 'album-1' })).toMatchObject({
			type: 'album',
			album: { albumId: 'album-1' }
		});
		expect(await resolveItemRecord({ albumId: 'track-1' })).toMatchObject({
			type: 'track',
			track: { trackId: 'track-1' }
		});
		expect(await resolveItemRecord({ albumId: 'nothing' })).toEqual({ albumId: 'nothing' });
	});

	it('sorts an artist’s albums by year, those without one last', async () => {
		await db.artists.put(artist('artist-1'));
		await db.albums.bulkPut([
			album('album-a', { year: 2001 }),
			album('album-b'),
			album('album-c', { year: 1990 })
		]);
		const { artist: found, albums } = await getArtistWithAlbums('artist-1');
		expect(found?.name).toBe('artist-1');
		expect(albums.map((a) => a.albumId)).toEqual(['album-c', 'album-a', 'album-b']);
	});
});

describe('album writes', () => {
	it('updates nested fields by dotted path and adds a library once', async () => {
		await db.albums.put(album('album-1'));
		expect(await updateAlbum('album-1', { 'musicbrainz.enrichError': 'failed' })).toBe(1);
		expect(await updateAlbum('album-none', { title: 'x' })).toBe(0);
		await addLibraryToAlbum('album-1', 'lib-b');
		await addLibraryToAlbum('album-1', 'lib-b');
		expect(await db.albums.get('album-1')).toMatchObject({
			musicbrainz: { status: 'none', enrichError: 'failed' },
			libraryIds: ['lib-a', 'lib-b']
		});
	});

	it('updates an album with its tracks all or nothing', async () => {
		await db.albums.put(album('album-1'));
		await db.tracks.put(track('track-1', 'album-1'));
		await expect(
			updateAlbumAndTracks({
				albumId: 'album-1',
				albumUpdates: { title: 'Changed' },
				trackUpdates: [{ key: 'track-1', changes: { trackId: 'track-other' } }]
			})
		).rejects.toThrow();
		expect((await db.albums.get('album-1'))?.title).toBe('album-1');
		await updateAlbumAndTracks({
			albumId: 'album-1',
			albumUpdates: { title: 'Changed' },
			trackUpdates: [{ key: 'track-1', changes: { title: 'Song' } }]
		});
		expect((await db.tracks.get('track-1'))?.title).toBe('Song');
		expect((await db.albums.get('album-1'))?.title).toBe('Changed');
	});
});

describe('deleteAlbum', () => {
	it('removes the album and its tracks and sends every folder back to pending', async () => {
		await db.albums.put(album('album-1', { sourceIds: ['filesystem::lib-a::f1', 'filesystem::lib-a::f2'] }));
		await db.tracks.bulkPut([track('track-1', 'album-1'), track('track-2', 'album-2')]);
		await db.folders.bulkPut([folder('filesystem::lib-a::f1'), folder('filesystem::lib-a::f2')]);
		await deleteAlbum({ albumId: 'album-1' });
		expect(await db.albums.count()).toBe(0);
		expect(await db.tracks.toCollection().primaryKeys()).toEqual(['track-2']);
		expect((await db.folders.toArray()).map((f) => f.synced)).toEqual([
			FolderSyncStatus.PENDING,
			FolderSyncStatus.PENDING
		]);
	});

	it.each([
		['an unknown album', 'album-none', 'Album not found: album-none'],
		['an album whose folder is gone', 'album-1', 'Folder not found: filesystem::lib-a::gone']
	])('fails for %s and changes nothing', async (_case, albumId, message) => {
		await db.albums.put(
			album('album-1', { sourceIds: ['filesystem::lib-a::f1', 'filesystem::lib-a::gone'] })
		);
		await db.tracks.put(track('track-1', 'album-1'));
		await db.folders.put(folder('filesystem::lib-a::f1'));
		await expect(deleteAlbum({ albumId })).rejects.toThrow(message);
		expect(await db.albums.count()).toBe(1);
		expect(await db.tracks.count()).toBe(1);
		expect((await db.folders.get('filesystem::lib-a::f1'))?.synced).toBe(FolderSyncStatus.COMPLETE);
	});

	it('falls back to the single source of an album without a source list', async () => {
		await db.albums.put(album('album-1', { sourceIds: [], sourceId: 'filesystem::lib-a::f1' }));
		await db.folders.put(folder('filesystem::lib-a::f1'));
		await deleteAlbum({ albumId: 'album-1' });
		expect((await db.folders.get('filesystem::lib-a::f1'))?.synced).toBe(FolderSyncStatus.PENDING);
	});
});

describe('tracks', () => {
	it('orders an album’s tracks by disc then track number, numerically', async () => {
		const at = (id: string, disk: unknown, no: unknown) =>
			track(id, 'album-1', { disk: { no: disk as number, of: null }, track: { no: no as number, of: null } });
		await db.tracks.bulkPut([at('t-a', 2, 1), at('t-b', 1, 10), at('t-c', 1, 2), at('t-d', 'x', 3)]);
		expect((await listAlbumTracks({ albumId: 'album-1' })).map((t) => t.trackId)).toEqual([
			't-c',
			't-d',
			't-b',
			't-a'
		]);
		expect((await db.tracks.toArray()).map((t) => t.trackId)).toEqual(['t-a', 't-b', 't-c', 't-d']);
	});

	it('counts the tracks of a library’s albums', async () => {
		await db.albums.bulkPut([album('album-1'), album('album-2', { libraryIds: ['b'] })]);
		await db.tracks.bulkPut([track('t-1', 'album-1'), track('t-2', 'album-1'), track('t-3', 'album-2')]);
		expect(await countLibraryTracks('lib-a')).toBe(2);
		expect(await countLibraryTracks('lib-none')).toBe(0);
	});
});

describe('listAlbumSources', () => {
	it('keeps the order of the album’s sources and leaves out unknown and missing folders', async () => {
		await db.folders.bulkPut([
			folder('smb::lib-a::f2'),
			folder('smb::lib-a::f1'),
			folder('smb::lib-a::f3', { state: FolderState.missing })
		]);
		const sources = await listAlbumSources({
			sourceIds: ['smb::lib-a::f2', 'smb::lib-a::gone', 'smb::lib-a::f3', 'smb::lib-a::f1']
		});
		expect(sources).toEqual([
			{ sourceId: 'smb::lib-a::f2', libraryId: 'lib-a', sourceType: 'smb', path: '/music/f2' },
			{ sourceId: 'smb::lib-a::f1', libraryId: 'lib-a', sourceType: 'smb', path: '/music/f1' }
		]);
	});
});
