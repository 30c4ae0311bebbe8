// The play-history and offline-mark readers over a real (in-memory) IndexedDB.
import 'fake-indexeddb/auto';
import { flushSync } from 'svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import type { ItemType } from '$lib/db/records';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { getHistoryPage, listAlbumPlayStats } from './history';
import {
	countDownloads,
	countOfflineAlbums,
	getOfflineAlbumsPage,
	getOfflineItemIds,
	liveOfflineState,
	markOffline,
	unmarkOffline
} from './offline-marks.svelte';

beforeEach(() => clearAllTables());

function entry(albumId: string | undefined, timestamp: number, playbackDuration = 10) {
	return {
		trackId: 't',
		albumId,
		rendererId: 'local-renderer',
		timestamp,
		playbackDuration,
		playbackPercentage: 0
	};
}

describe('play history', () => {
	it('pages entries newest first', async () => {
		await db.playbackHistory.bulkAdd(Array.from({ length: 120 }, (_, i) => entry('a', i)) as never);
		const page = await getHistoryPage({ page: 2, limit: 50 });
		expect(page).toHaveLength(50);
		expect([page[0].timestamp, page[49].timestamp]).toEqual([69, 20]);
		expect(await getHistoryPage()).toHaveLength(50);
		expect(await getHistoryPage({ page: 3 })).toHaveLength(20);
	});

	it('folds album figures, newest played first, skipping entries without an album', async () => {
		await db.playbackHistory.bulkAdd([
			entry('A', 5),
			entry('B', 7),
			entry(undefined, 8),
			entry('A', 9, 20)
		] as never);
		expect(await listAlbumPlayStats()).toEqual([
			{ albumId: 'A', playCount: 2, lastPlayedAt: 9, totalDuration: 30 },
			{ albumId: 'B', playCount: 1, lastPlayedAt: 7, totalDuration: 10 }
		]);
		expect((await listAlbumPlayStats({ limit: 2 })).map((row) => row.albumId)).toEqual(['A']);
	});

	it('keeps albums played at the same time in the order first met, newest entry first', async () => {
		await db.playbackHistory.bulkAdd([entry('X', 3), entry('Y', 3)] as never);
		expect((await listAlbumPlayStats()).map((row) => row.albumId)).toEqual(['Y', 'X']);
	});
});

describe('offline marks', () => {
	const at = (i: number) => new Date(Date.UTC(2024, 0, 1, 0, i)).toISOString();

	it.each([
		[20, 20, false],
		[21, 20, true]
	])(
		'a page over %s offline albums holds %s, hasMore %s, newest first',
		async (stored, expected, hasMore) => {
			for (let i = 0; i < stored; i++) {
				await db.albums.put(album(`album-${i}`));
				await markOffline({ itemId: `album-${i}`, type: 'album', offlineAt: at(i) });
			}
			await markOffline({ itemId: 'track-1', type: 'track', offlineAt: at(99) });
			const { albums, hasMore: more } = await getOfflineAlbumsPage();
			expect(albums).toHaveLength(expected);
			expect(albums[0].albumId).toBe(`album-${stored - 1}`);
			expect(more).toBe(hasMore);
		}
	);

	it('leaves out marked albums that are no longer stored, still telling more exist', async () => {
		for (let i = 0; i < 3; i++) await markOffline({ itemId: `album-${i}`, type: 'album', offlineAt: at(i) });
		await db.albums.bulkPut([album('album-0'), album('album-2')]);
		const first = await getOfflineAlbumsPage({ limit: 2 });
		expect(first.albums.map((a) => a.albumId)).toEqual(['album-2']);
		expect(first.hasMore).toBe(true);
		const second = await getOfflineAlbumsPage({ offset: 2, limit: 2 });
		expect(second).toEqual({ albums: [expect.objectContaining({ albumId: 'album-0' })], hasMore: false });
		expect(await countOfflineAlbums()).toBe(3);
	});

	it('lists ids by type, counts every mark and unmarks quietly', async () => {
		await markOffline({ itemId: 'album-1', type: 'album' });
		await markOffline({ itemId: 'track-1', type: 'track' });
		expect(await getOfflineItemIds({ type: 'track' })).toEqual(new Set(['track-1']));
		expect(await countDownloads()).toBe(2);
		await unmarkOffline({ itemId: 'nothing' });
		expect(await countDownloads()).toBe(2);
	});

	it('follows the mark of the watched item', async () => {
		const item = $state<{ itemId: string; type: ItemType }>({ itemId: 'track-1', type: 'track' });
		let state!: ReturnType<typeof liveOfflineState>;
		const stop = $effect.root(() => {
			state = liveOfflineState(() => item);
		});
		flushSync();
		const settles = (value: boolean) =>
			vi.waitFor(() => {
				if (state.current !== value) throw new Error('not yet');
			});
		await settles(false);
		await markOffline({ itemId: 'track-1', type: 'track' });
		await settles(true);
		item.itemId = 'track-2';
		flushSync();
		await settles(false);
		stop();
	});
});
