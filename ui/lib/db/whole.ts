// Operations over many tables at once: opening, clearing, exporting and importing whole tables, and
// removing what one library brought in.
import { db } from './database';
import { libraryAlbums } from './library-albums';
import type { AlbumRecord } from './records';
import { allTables, backupTables, restorableTables, syncTables, type TableName } from './tables';

export async function openDatabase(): Promise<void> {
	await db.open();
}

export async function clearAllTables(): Promise<void> {
	await Promise.all(allTables.map((table) => db.table(table).clear()));
}

async function exportTables<N extends TableName>(tables: readonly N[]): Promise<Record<N, unknown[]>> {
	// One read transaction, so the tables agree with each other even while the page writes.
	return db.transaction('r', tables as unknown as string[], async () => {
		const rows = await Promise.all(tables.map((table) => db.table(table).toArray()));
		return Object.fromEntries(tables.map((table, i) => [table, rows[i]])) as Record<N, unknown[]>;
	});
}

export function exportBackupTables() {
	return exportTables(backupTables);
}

export function exportSyncTables() {
	return exportTables(syncTables);
}

/** Bulk-puts every restorable table the object holds; every other key is ignored. */
export async function importTables(data: Record<string, unknown>): Promise<void> {
	const present = restorableTables.filter((table) => data[table] !== undefined && data[table] !== null);
	await Promise.all(present.map((table) => db.table(table).bulkPut(data[table] as unknown[])));
}

/**
 * Folders of a backup made before folders noted the album their read was stored as note it now, as the
 * albums that hold them tell: the ingest finds a folder's album by the note alone, whichever folders of the
 * album it is.
 */
export async function noteFolderAlbums(): Promise<void> {
	const unnoted = new Set(await db.folders.filter((folder) => !folder.albumId).primaryKeys());
	if (unnoted.size === 0) return;
	const holders = new Map<string, string>();
	await db.albums.each((album) => {
		for (const id of album.sourceIds ?? []) if (unnoted.has(id)) holders.set(id, album.albumId);
	});
	await db.folders.bulkUpdate([...holders].map(([key, albumId]) => ({ key, changes: { albumId } })));
}

/**
 * Removes what the library brought in, and hands back the ids of the albums it shared whose tracks came
 * from its folder: each now has a folder of another library as its primary one, to be read again from.
 */
export async function removeLibraryContent(libraryId: string): Promise<string[]> {
	const unsourced = await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
		const albums = await libraryAlbums(libraryId).toArray();
		const folders = db.folders.where('libraryId').equals(libraryId);
		const own = new Set<string>(await folders.primaryKeys());
		const owned = albums.filter((album) => album.libraryIds.every((id) => id === libraryId));
		const shared = albums.filter((album) => album.libraryIds.some((id) => id !== libraryId));
		const ownedIds = owned.map((album) => album.albumId);
		await db.tracks.where('albumId').anyOf(ownedIds).delete();
		await db.albums.bulkDelete(ownedIds);
		const changes = shared.map((album) => withoutLibrary(album, libraryId, own));
		const moved = changes.flatMap((change, i) => (change.sourceId ? [i] : []));
		// The album's primary library is that of its new primary folder.
		const primaries = await db.folders.bulkGet(moved.map((i) => changes[i].sourceId!));
		for (const [n, i] of moved.entries()) {
			if (primaries[n]) changes[i].libraryId = primaries[n].libraryId;
		}
		await db.albums.bulkUpdate(changes.map((change, i) => ({ key: shared[i].albumId, changes: change })));
		await folders.delete();
		return moved.map((i) => shared[i].albumId);
	});
	await deleteOrphanTracks();
	await deleteOrphanArtists();
	return unsourced;
}

/** The album without the library and its folders; the first folder left takes a lost primary's place. */
function withoutLibrary(album: AlbumRecord, libraryId: string, own: Set<string>): Partial<AlbumRecord> {
	const libraryIds = album.libraryIds.filter((id) => id !== libraryId);
	const sourceIds = (album.sourceIds ?? []).filter((id) => !own.has(id));
	const libraryIdLeft = album.libraryId === libraryId ? libraryIds[0] : album.libraryId;
	const changes: Partial<AlbumRecord> = { libraryIds, libraryId: libraryIdLeft, sourceIds };
	if (own.has(album.sourceId) && sourceIds.length > 0) changes.sourceId = sourceIds[0];
	return changes;
}

export async function deleteOrphanTracks(): Promise<number> {
	const albumIds = new Set(await db.albums.toCollection().primaryKeys());
	const orphans = await db.tracks.filter((track) => !albumIds.has(track.albumId)).primaryKeys();
	if (orphans.length > 0) await db.tracks.bulkDelete(orphans);
	return orphans.length;
}

/** Only album artists keep an artist: one that only tracks name goes too. */
export async function deleteOrphanArtists(): Promise<number> {
	const albums = await db.albums.toArray();
	const artistIds = new Set(albums.map((album) => album.artistId).filter(Boolean));
	const orphans = await db.artists.filter((artist) => !artistIds.has(artist.artistId)).primaryKeys();
	if (orphans.length > 0) await db.artists.bulkDelete(orphans);
	return orphans.length;
}
