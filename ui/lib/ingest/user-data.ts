// What the user made of albums and tracks, kept by their ids: likes, playlist entries, lyrics and the cover
// record. When a stored album or track gives way to another under a new id, these move to it; when it goes
// without one, they go with it, so that nothing is left pointing at an id no record has. Runs in the
// caller's transaction over `userDataTables`.
import { Dexie, type Table } from 'dexie';
import { db } from '$lib/db/database';
import type { ItemType } from '$lib/db/records';

export const userDataTables = ['likes', 'playlistTracks', 'lyrics', 'covers'] as const;

/** Each removed id, and the id that takes its place or none. */
export type Succession = Map<string, string | undefined>;

/** The likes of the items of these ids. A query of no keys answers outside the transaction: none is made. */
async function likesOf(type: ItemType, ids: Iterable<string>) {
	const keys = [...new Set(ids)].map((id) => [type, id]);
	return keys.length > 0 ? db.likes.where('[type+itemId]').anyOf(keys).toArray() : [];
}

async function moveLikes(type: ItemType, succession: Succession): Promise<void> {
	if (succession.size === 0) return;
	const likes = await likesOf(type, succession.keys());
	const successors = [...succession.values()].filter((id): id is string => !!id);
	const liked = new Set((await likesOf(type, successors)).map((like) => like.itemId));
	for (const like of likes) {
		const next = succession.get(like.itemId);
		if (next && !liked.has(next)) {
			await db.likes.update(like.id!, { itemId: next });
			liked.add(next);
		} else await db.likes.delete(like.id!);
	}
}

async function movePlaylistEntries(tracks: Succession): Promise<void> {
	if (tracks.size === 0) return;
	const entries = await db.playlistTracks
		.where('trackId')
		.anyOf([...tracks.keys()])
		.toArray();
	for (const entry of entries) {
		const next = tracks.get(entry.trackId);
		if (next) await db.playlistTracks.update(entry.id!, { trackId: next });
		else await db.playlistTracks.delete(entry.id!);
	}
}

/** Rows kept under the id itself: a successor's own row (lyrics read from its tags) wins over the one it would take. */
async function moveRows<T extends object>(table: Table<T, string>, key: keyof T & string, moves: Succession) {
	if (moves.size === 0) return;
	const rows = (await table.bulkGet([...moves.keys()])).filter((row): row is T => row !== undefined);
	for (const row of rows) {
		const id = row[key] as string;
		const next = moves.get(id);
		if (next && !(await table.get(next))) await table.put({ ...row, [key]: next });
		await table.delete(id);
	}
}

/**
 * The likes of albums that stay, given too to the albums that continue them elsewhere (a copy retagged to
 * an album of its own, which takes the album's date and match as well).
 */
async function shareLikes(continued: Map<string, string>): Promise<void> {
	if (continued.size === 0) return;
	const likes = await likesOf('album', continued.keys());
	const liked = new Set((await likesOf('album', continued.values())).map((like) => like.itemId));
	for (const { itemId, date } of likes) {
		const next = continued.get(itemId)!;
		if (liked.has(next)) continue;
		await db.likes.add({ itemId: next, type: 'album', date });
		liked.add(next);
	}
}

export async function passOnUserData({
	albums,
	tracks,
	continued = new Map()
}: {
	albums: Succession;
	tracks: Succession;
	/** Albums that stay, by the album that continues each elsewhere. */
	continued?: Map<string, string>;
}): Promise<void> {
	await shareLikes(continued);
	await moveLikes('album', albums);
	await moveLikes('track', tracks);
	await movePlaylistEntries(tracks);
	await moveRows(db.lyrics, 'trackId', tracks);
	await moveRows(db.covers, 'albumId', albums);
}

/**
 * The user's marks on albums and tracks no record holds any more, after a removal of many at once; in a
 * transaction of its own, whatever the caller was started from.
 */
export function forgetDanglingUserData(): Promise<void> {
	return Dexie.ignoreTransaction(() =>
		db.transaction('rw', ['albums', 'tracks', ...userDataTables], forgetDangling)
	);
}

async function forgetDangling(): Promise<void> {
	const [likes, entries, lyrics, covers] = await Promise.all([
		db.likes.toArray(),
		db.playlistTracks.toArray(),
		db.lyrics.toCollection().primaryKeys(),
		db.covers.toCollection().primaryKeys()
	]);
	const albumIds = [
		...new Set([...likes.filter((like) => like.type === 'album').map((like) => like.itemId), ...covers])
	];
	const trackIds = [
		...new Set([
			...likes.filter((like) => like.type === 'track').map((like) => like.itemId),
			...entries.map((entry) => entry.trackId),
			...(lyrics as string[])
		])
	];
	const albums = await db.albums.bulkGet(albumIds);
	const tracks = await db.tracks.bulkGet(trackIds);
	const none = (ids: string[]): Succession => new Map(ids.map((id) => [id, undefined]));
	await passOnUserData({
		albums: none(albumIds.filter((_, i) => !albums[i])),
		tracks: none(trackIds.filter((_, i) => !tracks[i]))
	});
}
