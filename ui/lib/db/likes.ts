// The user's likes of albums and tracks.
import { bulkGetAlbums } from './albums';
import { db } from './database';
import type { AlbumRecord, ItemType } from './records';

export interface LikeTarget {
	itemId: string;
	type: ItemType;
}

function likesOf({ itemId, type }: LikeTarget) {
	return db.likes.where('[type+itemId]').equals([type, itemId]);
}

export async function likeItem({ itemId, type }: LikeTarget): Promise<void> {
	await db.likes.add({ itemId, type, date: new Date().toISOString() });
}

export async function unlikeItem(target: LikeTarget): Promise<void> {
	await likesOf(target).delete();
}

export async function isLiked(target: LikeTarget): Promise<boolean> {
	return (await likesOf(target).count()) > 0;
}

export async function toggleLike(target: LikeTarget): Promise<void> {
	await db.transaction('rw', db.likes, async () => {
		if (await isLiked(target)) await unlikeItem(target);
		else await likeItem(target);
	});
}

/** Oldest like first; likes of albums no longer stored are left out. */
export async function loadLikedAlbums(): Promise<AlbumRecord[]> {
	const likes = await db.likes.where('type').equals('album').sortBy('id');
	const albums = await bulkGetAlbums(likes.map((like) => like.itemId));
	return albums.filter((album): album is AlbumRecord => album !== undefined);
}

export function countLikedAlbums(): Promise<number> {
	return db.likes.where('type').equals('album').count();
}
