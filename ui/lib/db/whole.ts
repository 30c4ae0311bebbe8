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

export async function removeLibraryContent(libraryId: string): Promise<void> {
	await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
		const albums = await libraryAlbums(libraryId).toArray();
		const owned = albums.filter((album) => album.libraryIds.every((id) => id === libraryId));
		const shared = albums.filter((album) => album.libraryIds.some((id) => id !== libraryId));
		const ownedIds = owned.map((album) => album.albumId);
		await db.tracks.where('albumId').anyOf(ownedIds).delete();
		await db.albums.bulkDelete(ownedIds);
		await db.albums.bulkUpdate(
			shared.map((album) => ({ key: album.albumId, changes: withoutLibrary(album, libraryId) }))
		);
		await db.folders.where('libraryId').equals(libraryId).delete();
	});
	await deleteOrphanTracks();
	await deleteOrphanArtists();
}

function withoutLibrary(album: AlbumRecord, libraryId: string): Partial<AlbumRecord> {
	const libraryIds = album.libraryIds.filter((id) => id !== libraryId);
	return { libraryIds, libraryId: album.libraryId === libraryId ? libraryIds[0] : album.libraryId };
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
