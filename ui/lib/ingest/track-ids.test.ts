// Tracks of other albums whose files' tags give the same plain ids, read from real files and stored over a
// real (in-memory) IndexedDB: each album keeps every track it counts, the first keeps the plain ids, and
// every re-read, in any order, finds the ids it had.
import 'fake-indexeddb/auto';
import { join } from 'node:path';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { likeItem } from '$lib/db/likes';
import { clearAllTables } from '$lib/db/whole';
import { hashId } from '$lib/platform/hash-id';
import { installFakeHost } from '$lib/platform/native/fake-host';
import { bridgeNativeHttp, nativeHttpMessages } from '$lib/platform/native/test-http';
import { album, track } from '$lib/db/test-rows';
import { storeFolderReads, type FolderRead } from './ingestion';
import { settleTrackIds } from './track-ids';
import { readAlbum } from './records/read-album';
import { alikeFixtures, nativeFileCommands } from './tags/test-sources';

let fixtures: string;

beforeAll(() => {
	fixtures = alikeFixtures();
	installFakeHost(nativeHttpMessages);
	bridgeNativeHttp(nativeFileCommands);
});
beforeEach(async () => {
	for (const level of ['info', 'debug', 'warn'] as const)
		vi.spyOn(console, level).mockImplementation(() => {});
	await clearAllTables();
});

async function read(name: string): Promise<FolderRead> {
	const path = join(fixtures, name);
	const files = name.startsWith('artist-only') ? ['01.flac', '02.flac'] : ['01.flac', '02.flac', '03.flac'];
	const items = files.map((file) => ({
		id: `${path}/${file}`,
		title: file,
		href: `file://${path}/${file}`,
		sourceRef: `${path}/${file}`,
		sourceTrackId: `${path}/${file}`,
		sourceType: 'filesystem' as const
	}));
	const context = { sourceId: `filesystem::lib-a::${path}`, libraryId: 'lib-a' };
	return { ...(await readAlbum({ items, context })), ...context, fast: false, listed: items.length };
}

/** Each album's stored track ids and the files they are from. */
async function storedTracks(...reads: FolderRead[]) {
	return Promise.all(
		reads.map(async ({ album }) => {
			const tracks = await db.tracks.where('albumId').equals(album.albumId).sortBy('sourceRef');
			return { ids: tracks.map((track) => track.trackId), files: tracks.map((track) => track.sourceRef) };
		})
	);
}

describe('two albums whose tracks have the same plain ids', () => {
	it.each([
		[
			'two releases whose files carry the same album artist, album and title',
			'releases/first',
			'releases/second'
		],
		['two artists whose files carry only an artist tag', 'artist-only/anna', 'artist-only/bert']
	])('%s keep every track of each, under ids that stay through re-reads', async (_, first, second) => {
		const [a, b] = [await read(first), await read(second)];
		expect(a.album.albumId).not.toBe(b.album.albumId);
		expect(a.tracks.map((track) => track.trackId)).toEqual(b.tracks.map((track) => track.trackId));

		await storeFolderReads([a]);
		await storeFolderReads([b]);
		const stored = await storedTracks(a, b);
		expect(stored.map(({ files }) => files)).toEqual(
			[a, b].map(({ tracks }) => tracks.map((t) => t.sourceRef))
		);
		expect(stored[0].ids).toEqual(a.tracks.map((track) => track.trackId));
		expect(new Set(stored.flatMap(({ ids }) => ids)).size).toBe(a.tracks.length + b.tracks.length);
		expect(
			(await db.albums.bulkGet([a.album.albumId, b.album.albumId])).map((album) => album?.tracks)
		).toEqual([a.tracks.length, b.tracks.length]);
		await likeItem({ type: 'track', itemId: stored[1].ids[0] });

		// "Reset library" reads them again in another order, then a later store takes both at once.
		for (const reads of [[b], [a], [b, a]]) {
			await storeFolderReads(
				await Promise.all(reads.map(({ sourceId }) => read(sourceId.split(fixtures + '/')[1])))
			);
			expect(await storedTracks(a, b)).toEqual(stored);
		}
		expect(await db.tracks.count()).toBe(a.tracks.length + b.tracks.length);
	});

	it('keeps them apart when both are stored in one batch, the first read keeping the plain ids', async () => {
		const [a, b] = [await read('releases/first'), await read('releases/second')];
		await storeFolderReads([a, b]);
		const [first, second] = await storedTracks(a, b);
		expect(first.ids).toEqual(a.tracks.map((track) => track.trackId));
		expect(second.ids.some((id) => first.ids.includes(id))).toBe(false);
		expect(second.files).toEqual(b.tracks.map((track) => track.sourceRef));
	});

	it('hands back the tracks of a store under the ids they are stored with, which the album screen shows after a rebuild', async () => {
		const [a, b] = [await read('releases/first'), await read('releases/second')];
		const results = [...(await storeFolderReads([a])), ...(await storeFolderReads([b]))];
		const stored = await storedTracks(a, b);
		expect(results.map((result) => result.tracks?.map((track) => track.trackId).sort())).toEqual(
			stored.map(({ ids }) => [...ids].sort())
		);
	});
});

describe('a disc of one album in a folder of its own', () => {
	const [CD1, CD2] = ['filesystem::lib-a::/m/Album/CD1', 'filesystem::lib-a::/m/Album/CD2'];
	const intro = (sourceId: string, disc: number) =>
		track('track-intro', 'album-x', { sourceId, disk: { no: disc, of: 2 }, track: { no: 1, of: 3 } });

	it.each([
		[
			'gives a track of the same tags as one of a disc the album still holds an id of its own',
			[CD1, CD2],
			false
		],
		['rewrites the row a folder left behind when another took its place in the album', [CD2], true]
	])('%s', async (_, sourceIds, plain) => {
		await db.albums.put(album('album-x', { sourceIds, sourceId: sourceIds[0] }));
		await db.tracks.put(intro(CD1, 1));
		const written = { albumId: 'album-x', sourceIds };
		const [settled] = await settleTrackIds([{ album: written, tracks: [intro(CD2, 2)] }]);
		expect(settled.tracks[0].trackId === 'track-intro').toBe(plain);
		await db.tracks.bulkPut(settled.tracks);
		const [again] = await settleTrackIds([{ album: written, tracks: [intro(CD2, 2)] }]);
		expect(again.tracks[0].trackId).toBe(settled.tracks[0].trackId);
	});

	it('gives a track whose own id a row of another album holds an id of its folder too', async () => {
		await db.albums.put(album('album-y'));
		await db.tracks.put(track('track-intro', 'album-y'));
		const own = hashId('track-intro-album-x-1-1', 'track');
		await db.tracks.put(track(own, 'album-z'));
		const [settled] = await settleTrackIds([
			{ album: { albumId: 'album-x', sourceIds: [CD1] }, tracks: [intro(CD1, 1)] }
		]);
		expect(settled.tracks[0].trackId).toBe(hashId(`${own}-${CD1}`, 'track'));
	});

	it('moves the lyrics of a renamed track with it', async () => {
		await db.albums.put(album('album-y'));
		await db.tracks.put(track('track-intro', 'album-y'));
		const lyrics = [{ trackId: 'track-intro', content: 'la', language: 'en' }];
		const [settled] = await settleTrackIds([
			{ album: { albumId: 'album-x', sourceIds: [CD1] }, tracks: [intro(CD1, 1)], lyrics }
		]);
		expect(settled.lyrics).toEqual([{ ...lyrics[0], trackId: settled.tracks[0].trackId }]);
		expect(settled.tracks[0].trackId).not.toBe('track-intro');
	});
});
