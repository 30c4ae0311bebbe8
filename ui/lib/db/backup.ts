// The database backup ("database.json"), the guarded restore every restore path goes through, and
// the payload a phone on the LAN imports.
import { stopJobs } from '$lib/platform/jobs.svelte';
import { exists, mkdir, readTextFile, writeTextFile } from '$lib/platform/native/fs';
import { join } from '$lib/platform/native/path';
import { db, SCHEMA_VERSION } from './database';
import { getLibraryPassword, listLibraries, type LibraryRecord } from './library-registry.svelte';
import type { AlbumRecord, ArtistRecord, PlaylistRecord, PlaylistTrackRecord, TrackRecord } from './records';
import { allTables, backupTables, restorableTables } from './tables';
import {
	clearAllTables,
	exportBackupTables,
	exportSyncTables,
	importTables,
	noteFolderAlbums
} from './whole';

export const BACKUP_FILE_NAME = 'database.json';

export interface BackupCounts {
	total_albums: number;
	total_tracks: number;
	total_artists: number;
	total_likes: number;
	total_offline_albums: number;
	total_folders: number;
}

export type DatabaseBackup = { version: number; export_date: string } & BackupCounts &
	Awaited<ReturnType<typeof exportBackupTables>>;

export interface BackupSummary extends BackupCounts {
	export_date: string;
	rawData: Record<string, unknown>;
}

export interface SyncPayload {
	version: number;
	export_date: string;
	total_albums: number;
	total_tracks: number;
	total_artists: number;
	artists: ArtistRecord[];
	albums: AlbumRecord[];
	tracks: TrackRecord[];
	playlists: PlaylistRecord[];
	playlistTracks: PlaylistTrackRecord[];
	libraries: (LibraryRecord & { password?: string })[];
}

const backupFile = (folderPath: string) => join(folderPath, BACKUP_FILE_NAME);

export async function backupDatabase({
	folderPath
}: {
	folderPath: string;
}): Promise<{ folder: string; fullPath: string }> {
	if (!folderPath) throw new Error('folderPath is required for backupDatabase');
	const tables = await exportBackupTables();
	const backup: DatabaseBackup = {
		version: SCHEMA_VERSION,
		export_date: new Date().toISOString(),
		total_albums: tables.albums.length,
		total_tracks: tables.tracks.length,
		total_artists: tables.artists.length,
		total_likes: tables.likes.length,
		total_offline_albums: tables.downloads.length,
		total_folders: tables.folders.length,
		...tables
	};
	await mkdir(folderPath, { recursive: true });
	const fullPath = await backupFile(folderPath);
	await writeTextFile(fullPath, JSON.stringify(backup));
	return { folder: folderPath, fullPath };
}

export async function backupExists({ folderPath }: { folderPath: string }): Promise<boolean> {
	return exists(await backupFile(folderPath));
}

/**
 * Refuses what is not a backup before any table is touched: a JSON object holding at least one of the
 * backup's tables, each restorable table it holds being a list. A backup lacking some tables is fine.
 */
export function checkBackup(data: unknown): Record<string, unknown> {
	if (typeof data !== 'object' || data === null || Array.isArray(data)) {
		throw new Error('Not a database backup: not a JSON object');
	}
	const record = data as Record<string, unknown>;
	if (!backupTables.some((table) => record[table] !== undefined)) {
		throw new Error('Not a database backup: it holds none of the database tables');
	}
	for (const table of restorableTables) {
		if (record[table] !== undefined && !Array.isArray(record[table])) {
			throw new Error(`Not a database backup: ${table} is not a list`);
		}
	}
	return record;
}

async function readBackupFile(filePath: string): Promise<Record<string, unknown>> {
	return checkBackup(JSON.parse(await readTextFile(filePath)));
}

export async function readBackupSummary({ folderPath }: { folderPath: string }): Promise<BackupSummary> {
	const rawData = await readBackupFile(await backupFile(folderPath));
	const count = (key: keyof BackupCounts) => (rawData[key] as number | undefined) ?? 0;
	return {
		export_date: rawData.export_date as string,
		total_albums: count('total_albums'),
		total_tracks: count('total_tracks'),
		total_artists: count('total_artists'),
		total_likes: count('total_likes'),
		total_offline_albums: count('total_offline_albums'),
		total_folders: count('total_folders'),
		rawData
	};
}

/**
 * Empties every table and writes the backup's tables back, in one transaction: a restore that fails
 * leaves the database as it was. Covers, selections, logs and recommendations stay empty. The library
 * jobs are stopped first, since one still running would store what it reads over the backup.
 */
export async function restoreDatabase(data: unknown): Promise<void> {
	const backup = checkBackup(data);
	await stopJobs();
	await db.transaction('rw', [...allTables], async () => {
		await clearAllTables();
		await importTables(backup);
		await noteFolderAlbums();
	});
}

/** Restores from any backup file, such as one the user picked. */
export async function restoreBackupFile(filePath: string): Promise<void> {
	await restoreDatabase(await readBackupFile(filePath));
}

export async function restoreBackup(folderPath: string): Promise<void> {
	await restoreBackupFile(await backupFile(folderPath));
}

/** A peer's payload or a backup merged over the database; all or nothing, nothing deleted. */
export async function importDatabase(data: unknown): Promise<void> {
	const payload = checkBackup(data);
	await db.transaction('rw', [...restorableTables], () => importTables(payload));
}

export async function prepareSyncPayload(): Promise<SyncPayload> {
	console.info('PREPARE SYNC |');
	const tables = (await exportSyncTables()) as Pick<
		SyncPayload,
		'artists' | 'albums' | 'tracks' | 'playlists' | 'playlistTracks'
	>;
	const all = listLibraries();
	const localIds = new Set(
		all.filter((library) => library.type === 'filesystem').map((library) => library.libraryId)
	);
	// A phone cannot reach this desktop's folders: albums any local folder holds stay here.
	const albums = tables.albums.filter((album) => !(album.libraryIds ?? []).some((id) => localIds.has(id)));
	const albumIds = new Set(albums.map((album) => album.albumId));
	const artistIds = new Set(albums.map((album) => album.artistId).filter(Boolean));
	const artists = tables.artists.filter((artist) => artistIds.has(artist.artistId));
	const tracks = tables.tracks.filter((track) => albumIds.has(track.albumId));
	const libraries = await Promise.all(
		all
			.filter((library) => library.type !== 'filesystem')
			.map(async (library) =>
				library.type === 'smb'
					? { ...library, password: await getLibraryPassword(library.libraryId) }
					: library
			)
	);
	return {
		version: SCHEMA_VERSION,
		export_date: new Date().toISOString(),
		total_albums: albums.length,
		total_tracks: tracks.length,
		total_artists: artists.length,
		artists,
		albums,
		tracks,
		playlists: tables.playlists,
		playlistTracks: tables.playlistTracks,
		libraries
	};
}
