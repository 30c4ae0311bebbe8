// Offline marks: which albums and tracks are kept on this device. A track counts as offline only when
// its file exists too; callers that play the file check that themselves.
import { Dexie } from 'dexie';
import { bulkGetAlbums } from '$lib/db/albums';
import { db } from '$lib/db/database';
import { createLiveQuery, type LiveQueryState } from '$lib/db/live-query.svelte';
import type { AlbumRecord, ItemType } from '$lib/db/records';

export async function markOffline({
	itemId,
	type,
	offlineAt = new Date().toISOString()
}: {
	itemId: string;
	type: ItemType;
	offlineAt?: string;
}): Promise<void> {
	await db.downloads.put({ itemId, type, offlineAt });
}

export async function unmarkOffline({ itemId }: { itemId: string; type?: ItemType }): Promise<void> {
	await db.downloads.delete(itemId);
}

export async function isOffline({ itemId }: { itemId: string; type?: ItemType }): Promise<boolean> {
	return (await db.downloads.get(itemId)) !== undefined;
}

export async function getOfflineItemIds({ type }: { type: ItemType }): Promise<Set<string>> {
	return new Set(await db.downloads.where('type').equals(type).primaryKeys());
}

export async function getOfflineAlbumsPage({
	offset = 0,
	limit = 20
}: { offset?: number; limit?: number } = {}): Promise<{
	albums: AlbumRecord[];
	hasMore: boolean;
}> {
	const marks = await db.downloads
		.where('[type+offlineAt]')
		.between(['album', Dexie.minKey], ['album', Dexie.maxKey])
		.reverse()
		.offset(offset)
		.limit(limit + 1)
		.toArray();
	const albums = await bulkGetAlbums(marks.slice(0, limit).map((mark) => mark.itemId));
	return {
		albums: albums.filter((album): album is AlbumRecord => album !== undefined),
		hasMore: marks.length > limit
	};
}

export function countDownloads(): Promise<number> {
	return db.downloads.count();
}

export function countOfflineAlbums(): Promise<number> {
	return db.downloads.where('type').equals('album').count();
}

/** Must be called where an effect may be created; follows the item and the table. */
export function liveOfflineState(item: () => { itemId: string; type: ItemType }): LiveQueryState<boolean> {
	return createLiveQuery(
		() => isOffline(item()),
		() => {
			const { itemId, type } = item();
			return [itemId, type];
		}
	);
}
