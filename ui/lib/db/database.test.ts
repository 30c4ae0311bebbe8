// Opening the library database fresh and upgrading one written by the first schema.
import 'fake-indexeddb/auto';
import { Dexie } from 'dexie';
import { afterEach, describe, expect, it } from 'vitest';
import { DATABASE_NAME, MusicDatabase, rowsWithAnyOf, SCHEMA_60 } from './database';

const opened: Dexie[] = [];

function track<T extends Dexie>(database: T): T {
	opened.push(database);
	return database;
}

afterEach(async () => {
	for (const database of opened.splice(0)) database.close();
	await Dexie.delete(DATABASE_NAME);
});

function indexNames(database: MusicDatabase, table: string): string[] {
	const store = database.backendDB().transaction(table).objectStore(table);
	return [...store.indexNames].sort();
}

async function createAt60(rows: Record<string, Record<string, unknown>[]>): Promise<void> {
	const legacy = track(new Dexie(DATABASE_NAME));
	legacy.version(60).stores(SCHEMA_60);
	await legacy.open();
	for (const [table, list] of Object.entries(rows)) await legacy.table(table).bulkAdd(list);
	expect(legacy.backendDB().version).toBe(600);
	legacy.close();
}

describe('MusicDatabase', () => {
	it('creates all fourteen tables at IndexedDB version 660', async () => {
		const database = track(new MusicDatabase());
		await database.open();
		expect(database.verno).toBe(66);
		expect(database.backendDB().version).toBe(660);
		expect([...database.backendDB().objectStoreNames].sort()).toEqual(Object.keys(SCHEMA_60).sort());
		expect(indexNames(database, 'playbackHistory')).toEqual([
			'albumId',
			'rendererId',
			'timestamp',
			'trackId'
		]);
	});

	it('brings a version-60 database to 660 through every upgrade step', async () => {
		const before = new Date().toISOString();
		await createAt60({
			albums: [
				{ albumId: 'album-1', libraryId: 'a', sourceId: 's1', updateDate: '2024-01-02T03:04:05.000Z' },
				{ albumId: 'album-2', libraryIds: ['a', 'b', 'a'], sourceIds: ['s1', 's2', 's1'] },
				{ albumId: 'album-3' }
			],
			tracks: [{ trackId: 'track-1', albumId: 'album-1', libraryId: 'a' }],
			artists: [{ artistId: 'artist-1', name: 'One', libraryId: 'a' }],
			covers: [
				{ albumId: 'album-1', paths: ['album-1-cover.jpg'] },
				{ albumId: 'album-2', paths: [] },
				{ albumId: 'album-3', paths: [], status: 'missing' }
			],
			playbackHistory: [{ trackId: 'track-1', albumId: 'album-1', timestamp: 1 }]
		});

		const database = track(new MusicDatabase());
		await database.open();
		expect(database.backendDB().version).toBe(660);

		const albums = await database.albums.toArray();
		expect(albums.map(({ albumId, libraryIds, sourceIds }) => ({ albumId, libraryIds, sourceIds }))).toEqual([
			{ albumId: 'album-1', libraryIds: ['a'], sourceIds: ['s1'] },
			{ albumId: 'album-2', libraryIds: ['a', 'b'], sourceIds: ['s1', 's2'] },
			{ albumId: 'album-3', libraryIds: [], sourceIds: [] }
		]);
		expect(albums[0]).toMatchObject({
			createdAt: '2024-01-02T03:04:05.000Z',
			updatedAt: '2024-01-02T03:04:05.000Z'
		});
		for (const album of albums) expect(album).not.toHaveProperty('updateDate');
		expect(albums[1]).not.toHaveProperty('updatedAt');
		expect(albums[1].createdAt >= before).toBe(true);

		expect(await database.tracks.get('track-1')).toEqual({ trackId: 'track-1', albumId: 'album-1' });
		expect(await database.artists.get('artist-1')).toEqual({ artistId: 'artist-1', name: 'One' });

		const covers = await database.covers.toArray();
		expect(covers.map((cover) => cover.status)).toEqual(['available', undefined, 'missing']);

		expect(indexNames(database, 'albums')).toEqual(
			[
				'artistId',
				'tracks',
				'year',
				'mainReleaseType',
				'format',
				'type',
				'media',
				'genre',
				'libraryId',
				'libraryIds',
				'sourceIds',
				'updatedAt',
				'createdAt'
			].sort()
		);
		expect(indexNames(database, 'tracks')).toEqual(['albumId', 'artistId']);
		expect(indexNames(database, 'artists')).toEqual(['name']);
		// The old history row has no renderer and so stays out of that index.
		expect(await database.playbackHistory.orderBy('rendererId').count()).toBe(0);
		expect(await database.playbackHistory.count()).toBe(1);
	});

	it('finds nothing for one library through the index over whole lists', async () => {
		const database = track(new MusicDatabase());
		await database.albums.put({ albumId: 'album-1', libraryIds: ['a', 'b'] } as never);
		expect(await database.albums.where('libraryIds').equals('a').count()).toBe(0);
		expect(await database.albums.where('libraryIds').equals(['a', 'b']).count()).toBe(1);
	});
});

describe('rowsWithAnyOf', () => {
	it('gives the rows of anyOf in its order, for keys in any order, repeated or held by no row', async () => {
		const database = track(new MusicDatabase());
		await database.open();
		const row = (trackId: string, albumId: string) => ({ trackId, albumId }) as never;
		await database.tracks.bulkPut([row('t3', 'b'), row('t1', 'b'), row('t2', 'a'), row('t4', 'c')]);
		await database.albums.bulkPut([
			{ albumId: 'x', sourceIds: ['s2'] },
			{ albumId: 'y', sourceIds: ['s1'] }
		] as never);
		for (const [table, index, keys] of [
			[database.tracks, 'albumId', ['c', 'b', 'z', 'b', 'a']],
			[database.tracks, 'albumId', []],
			[database.albums, 'sourceIds', [['s2'], ['s1'], ['s9']]]
		] as const) {
			const expected = keys.length > 0 ? await table.where(index).anyOf(keys).toArray() : [];
			expect(await rowsWithAnyOf(table as never, index, keys)).toEqual(expected);
		}
	});
});
