// Random album picks over a real (in-memory) IndexedDB: the pool, staleness, forced draws and offline.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { libraries, type LibraryRecord } from '$lib/db/library-registry.svelte';
import type { AlbumRecord } from '$lib/db/records';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { markOffline } from '$lib/playback/offline-marks.svelte';
import { RANDOM_ALBUM_SELECTION, randomAlbumPool, refreshRandomAlbums } from './random-picks';
import { getSelection, pickSelection } from './selections';

const key = RANDOM_ALBUM_SELECTION;
const ids = (albums: { albumId: string }[]) => albums.map((a) => a.albumId);
const pad = (i: number) => String(i).padStart(2, '0');

function useLibraries(records: Partial<LibraryRecord>[]) {
	libraries.splice(0, libraries.length, ...(records as LibraryRecord[]));
}

beforeEach(async () => {
	await clearAllTables();
	useLibraries([{ libraryId: 'lib-a', type: 'filesystem', enabled: true }]);
});

afterEach(() => {
	vi.useRealTimers();
	ConnectivityState.override = undefined;
	useLibraries([]);
});

const refresh = (force = false) => refreshRandomAlbums({ selectionKey: key, pool: randomAlbumPool, force });

describe('the stored selection', () => {
	it('of a key never drawn is empty, dated at time zero', async () => {
		expect(await getSelection({ key })).toEqual({
			key,
			lastUpdate: '1970-01-01T00:00:00.000Z',
			selectedIds: []
		});
	});

	it('is the newest draw of its key', async () => {
		await db.selections.bulkAdd([
			{ key, lastUpdate: 'T1', selectedIds: ['a'] },
			{ key: 'other', lastUpdate: 'T3', selectedIds: ['c'] },
			{ key, lastUpdate: 'T2', selectedIds: ['b'] }
		]);
		expect(await getSelection({ key })).toEqual({ key, lastUpdate: 'T2', selectedIds: ['b'] });
	});
});

describe('pickSelection', () => {
	const pool: AlbumRecord[] = Array.from({ length: 30 }, (_, i) => album(`album-${pad(i)}`));
	// The draw reads its pool only when it draws anew.
	const poolOf = (albums: AlbumRecord[]) => () => Promise.resolve(ids(albums));

	it('keeps a draw for an hour, then draws anew', async () => {
		vi.useFakeTimers({ now: new Date('2024-05-01T10:00:00Z'), toFake: ['Date'] });
		await db.albums.bulkPut(pool);
		const first = await pickSelection({ pool: poolOf(pool), key });
		expect(first.albums).toHaveLength(6);
		expect(first.lastUpdate).toBe('2024-05-01T10:00:00.000Z');
		vi.setSystemTime(new Date('2024-05-01T10:59:59Z'));
		expect(await pickSelection({ pool: poolOf(pool), key })).toEqual(first);
		vi.setSystemTime(new Date('2024-05-01T11:00:00Z'));
		const second = await pickSelection({ pool: poolOf(pool), key });
		expect(second.lastUpdate).toBe('2024-05-01T11:00:00.000Z');
		expect(await db.selections.count()).toBe(2);
	});

	it('draws at once when forced, and that draw is what comes back later', async () => {
		await db.albums.bulkPut(pool);
		await pickSelection({ pool: poolOf(pool), key });
		const forced = await pickSelection({ pool: poolOf(pool), key, force: true });
		expect(await db.selections.count()).toBe(2);
		expect(await pickSelection({ pool: poolOf(pool), key })).toEqual(forced);
		expect((await getSelection({ key })).selectedIds.toSorted()).toEqual(ids(forced.albums));
	});

	it('returns the drawn albums that still exist, in albumId order, numbered from 0', async () => {
		await db.albums.bulkPut(pool);
		const { albums } = await pickSelection({ pool: poolOf(pool), key });
		await db.albums.delete(albums[2].albumId);
		const later = await pickSelection({ pool: poolOf(pool), key });
		expect(later.albums).toHaveLength(5);
		expect(ids(later.albums)).toEqual(ids(later.albums).toSorted());
		expect(later.albums.map((a) => a.index)).toEqual([0, 1, 2, 3, 4]);
	});

	it('saves nothing when the pool is empty, and shows the last draw unchanged', async () => {
		await db.albums.bulkPut(pool);
		expect(await pickSelection({ pool: poolOf([]), key })).toEqual({
			albums: [],
			lastUpdate: '1970-01-01T00:00:00.000Z'
		});
		const drawn = await pickSelection({ pool: poolOf(pool), key });
		expect(await pickSelection({ pool: poolOf([]), key, force: true })).toEqual(drawn);
		expect(await db.selections.count()).toBe(1);
	});
});

describe('the home pool', () => {
	it.each([
		[5, false],
		[6, true],
		[999, true],
		[1000, false]
	])('an album of %s tracks is drawn: %s', async (tracks, drawn) => {
		await db.albums.put(album('only', { tracks }));
		expect(ids((await refresh()).albums)).toEqual(drawn ? ['only'] : []);
	});

	it('shows all of a small library in albumId order', async () => {
		await db.albums.bulkPut(['d', 'b', 'c', 'a'].map((id) => album(id, { tracks: 10 })));
		expect(ids((await refresh()).albums)).toEqual(['a', 'b', 'c', 'd']);
	});

	it('leaves out albums that only disabled libraries hold', async () => {
		useLibraries([
			{ libraryId: 'lib-a', type: 'filesystem', enabled: true },
			{ libraryId: 'lib-off', type: 'filesystem', enabled: false }
		]);
		await db.albums.bulkPut([
			album('off', { tracks: 10, libraryIds: ['lib-off'] }),
			album('both', { tracks: 10, libraryIds: ['lib-off', 'lib-a'] })
		]);
		expect(ids((await refresh()).albums)).toEqual(['both']);
	});

	it('reads the records of the few albums it looks at only, not of the whole pool', async () => {
		await db.albums.bulkPut(Array.from({ length: 200 }, (_, i) => album(`album-${i}`, { tracks: 10 })));
		const read = vi.spyOn(db.albums, 'bulkGet');
		const toArray = vi.spyOn(db.Collection.prototype, 'toArray');
		const { albums } = await refresh();
		expect(albums).toHaveLength(6);
		expect(read.mock.calls.map(([keys]) => keys.length)).toEqual([6]);
		// Beyond those six, the only album records read are the six shown.
		const lists = await Promise.all(toArray.mock.results.map(({ value }) => value as Promise<unknown[]>));
		const albumRows = lists.flat().filter((row) => (row as AlbumRecord | undefined)?.indexType === 'album');
		expect(albumRows).toHaveLength(6);
		read.mockRestore();
		toArray.mockRestore();
	});

	it('reads the pool from the track-count index when most albums are too short for it', async () => {
		await db.albums.bulkPut([
			...Array.from({ length: 100 }, (_, i) => album(`single-${pad(i)}`, { tracks: 2 })),
			...['long-1', 'long-2'].map((id) => album(id, { tracks: 10 }))
		]);
		const read = vi.spyOn(db.albums, 'bulkGet');
		expect(ids((await refresh()).albums)).toEqual(['long-1', 'long-2']);
		expect(read.mock.calls.map(([keys]) => keys.length)).toEqual([2]);
		read.mockRestore();
	});

	it('draws from the playable albums alone when most of the pool is not', async () => {
		useLibraries([
			{ libraryId: 'lib-a', type: 'filesystem', enabled: true },
			{ libraryId: 'lib-off', type: 'filesystem', enabled: false }
		]);
		await db.albums.bulkPut([
			...Array.from({ length: 100 }, (_, i) =>
				album(`off-${pad(i)}`, { tracks: 10, libraryIds: ['lib-off'] })
			),
			...['on-1', 'on-2', 'on-3'].map((id) => album(id, { tracks: 10 }))
		]);
		expect(ids((await refresh()).albums)).toEqual(['on-1', 'on-2', 'on-3']);
	});

	it('while offline draws only albums kept offline', async () => {
		await db.albums.bulkPut(['a', 'b', 'c'].map((id) => album(id, { tracks: 10 })));
		await markOffline({ itemId: 'b', type: 'album' });
		ConnectivityState.override = 'offline';
		expect(ids((await refresh()).albums)).toEqual(['b']);
	});

	it('offline with nothing kept keeps a fresh online draw as it was', async () => {
		await db.albums.bulkPut(['a', 'b'].map((id) => album(id, { tracks: 10 })));
		const online = await refresh();
		ConnectivityState.override = 'offline';
		expect(await refresh(true)).toEqual(online);
		expect(await db.selections.count()).toBe(1);
	});
});
