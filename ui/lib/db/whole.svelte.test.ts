// Whole-database operations, the operation log, the covers store and live queries.
import 'fake-indexeddb/auto';
import { flushSync } from 'svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from './database';
import { countCovers, getCover, markCoverAvailable, markCoverMissing } from './covers';
import { createLiveQuery } from './live-query.svelte';
import { logTiming, logWriteErrors } from './log';
import { album, artist, backupTableOrder, folder, track } from './test-rows';
import { clearAllTables, exportBackupTables, importTables, removeLibraryContent } from './whole';

beforeEach(() => clearAllTables());

describe('importTables', () => {
	it('writes only restorable tables and leaves absent ones as they were', async () => {
		await markCoverMissing('album-x');
		await importTables({ albums: [album('album-1')], libraries: [{ libraryId: 'lib-a' }], version: 66 });
		expect(await db.albums.count()).toBe(1);
		expect(await countCovers()).toBe(1);
	});

	it('keeps given auto-increment ids, so importing twice changes nothing', async () => {
		const likes = [{ id: 7, itemId: 'album-1', type: 'album', date: '2024-01-01T00:00:00.000Z' }];
		await importTables({ likes });
		await importTables({ likes });
		expect(await db.likes.toArray()).toEqual(likes);
	});
});

describe('exportBackupTables', () => {
	it('holds the ten backup tables in order, rows in key order', async () => {
		await db.albums.bulkPut([album('album-2'), album('album-1')]);
		const tables = await exportBackupTables();
		expect(Object.keys(tables)).toEqual(backupTableOrder);
		expect((tables.albums as { albumId: string }[]).map((a) => a.albumId)).toEqual(['album-1', 'album-2']);
	});
});

describe('removeLibraryContent', () => {
	it('deletes owned albums with their tracks, unshares shared ones, drops folders and orphans', async () => {
		const [f1, f2] = ['filesystem::lib-a::f1', 'filesystem::lib-b::f2'];
		await db.albums.bulkPut([
			album('album-own', { artistId: 'artist-own' }),
			album('album-shared', {
				libraryIds: ['lib-a', 'lib-b'],
				artistId: 'artist-kept',
				sourceIds: [f1, f2],
				sourceId: f1
			}),
			album('album-other', { libraryId: 'lib-b', libraryIds: ['lib-b'], artistId: 'artist-kept' })
		]);
		await db.tracks.bulkPut([
			track('track-own', 'album-own'),
			track('track-shared', 'album-shared', { artistId: 'artist-own' }),
			track('track-orphan', 'album-gone')
		]);
		await db.artists.bulkPut([artist('artist-own'), artist('artist-kept')]);
		await db.folders.bulkPut([folder(f1), folder(f2)]);

		// The shared album's tracks came from the folder removed: it is to be read again from the one left.
		expect(await removeLibraryContent('lib-a')).toEqual(['album-shared']);

		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-other', 'album-shared']);
		expect(await db.albums.get('album-shared')).toMatchObject({
			libraryIds: ['lib-b'],
			libraryId: 'lib-b',
			sourceIds: [f2],
			sourceId: f2
		});
		expect(await db.tracks.toCollection().primaryKeys()).toEqual(['track-shared']);
		// A track still names it, but no album does.
		expect(await db.artists.toCollection().primaryKeys()).toEqual(['artist-kept']);
		expect(await db.folders.toCollection().primaryKeys()).toEqual(['filesystem::lib-b::f2']);
	});
});

describe('log', () => {
	it.each([
		[200, 200, false],
		[200.004, 200, true],
		[12.3456, 12.35, false]
	])('logTiming of %s ms stores %s ms, slow %s', async (duration, stored, slow) => {
		const id = await logTiming({ operation: 'SEARCH', params: { q: 'x' }, duration });
		expect(await db.logs.get(id)).toMatchObject({
			operation: 'SEARCH',
			params: '{"q":"x"}',
			duration: stored,
			slow
		});
	});

	it('logWriteErrors writes a row only for a non-empty list, without slow', async () => {
		await logWriteErrors('WRITE_ALBUM_TRACKS', []);
		await logWriteErrors('WRITE_ALBUM_TRACKS', undefined);
		await logWriteErrors('WRITE_ALBUM_TRACKS', [{ item: 1, message: 'bad' }]);
		const rows = await db.logs.toArray();
		expect(rows).toHaveLength(1);
		expect(rows[0]).toMatchObject({ duration: 0, params: '[{"item":1,"message":"bad"}]' });
		expect(rows[0]).not.toHaveProperty('slow');
	});

	it('logWriteErrors reports a failing write on the console instead of rejecting', async () => {
		const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
		const circular: Record<string, unknown> = {};
		circular.self = circular;
		await expect(logWriteErrors('X', [circular])).resolves.toBeUndefined();
		expect(consoleError).toHaveBeenCalledWith('Failed to write logs to DB', expect.any(Error));
		consoleError.mockRestore();
	});
});

describe('covers store', () => {
	it('replaces the whole row, both times equal', async () => {
		await markCoverAvailable('album-1', ['album-1-cover.jpg']);
		await markCoverMissing('album-1');
		const cover = await getCover('album-1');
		expect(cover).toMatchObject({ paths: [], status: 'missing' });
		expect(cover?.coverCheckedAt).toBe(cover?.updatedAt);
	});
});

describe('createLiveQuery', () => {
	function waitFor(condition: () => boolean): Promise<void> {
		return vi.waitFor(() => {
			if (!condition()) throw new Error('not yet');
		});
	}

	it('follows table changes and the watched value, and keeps loading on undefined', async () => {
		const target = $state({ id: 'album-1' });
		let state!: ReturnType<typeof createLiveQuery<string>>;
		let undefinedState!: ReturnType<typeof createLiveQuery<string>>;
		const stop = $effect.root(() => {
			state = createLiveQuery(
				() => db.albums.get(target.id).then((a) => a?.title ?? 'none'),
				() => target.id
			);
			undefinedState = createLiveQuery<string>(() => Promise.resolve(undefined as unknown as string));
		});
		flushSync();
		expect(state.isLoading).toBe(true);
		await waitFor(() => state.current === 'none');
		await db.albums.put(album('album-1', { title: 'First' }));
		await waitFor(() => state.current === 'First');
		await db.albums.put(album('album-2', { title: 'Second' }));
		target.id = 'album-2';
		flushSync();
		await waitFor(() => state.current === 'Second');
		expect(state.isLoading).toBe(false);
		expect(undefinedState).toMatchObject({ current: undefined, isLoading: true, error: undefined });
		stop();
	});

	it('keeps the last value when the query fails', async () => {
		let fail = false;
		let state!: ReturnType<typeof createLiveQuery<number>>;
		const stop = $effect.root(() => {
			state = createLiveQuery(async () => {
				const count = await db.albums.count();
				if (fail) throw new Error('broken');
				return count;
			});
		});
		flushSync();
		await waitFor(() => state.current === 0);
		fail = true;
		await db.albums.put(album('album-1'));
		await waitFor(() => state.error !== undefined);
		expect(state).toMatchObject({ current: 0, isLoading: false });
		expect((state.error as Error).message).toBe('broken');
		stop();
	});
});
