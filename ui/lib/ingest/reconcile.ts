// After a scan: albums whose folders went missing are deleted when none is left (once their libraries'
// new folders are read, as one may be the album's folder renamed), read again from the one folder left, or
// marked for the user to choose when several are left. The groups are taken from one
// snapshot before anything changes. A folder left that cannot be read, or reads only in part, is passed
// over, since the pass runs over every library and one unreachable source would otherwise fail every scan,
// and an album rebuilt from some of its tracks would never get the others back; a failed store ends the
// pass, keeping what was done before it.
import { db } from '$lib/db/database';
import { countPendingFolders, getFolder, listMissingFolders } from './folder-store';
import { deleteAlbumTracks } from '$lib/db/tracks';
import type { AlbumRecord, FolderRecord } from '$lib/db/records';
import { readFolder, storeFolderReadsInTransaction, storeTables } from './ingestion';
import { ResolutionStatus } from './resolution';
import { toError } from '$lib/utils/values';

export interface ReconcileResult {
	autoResolved: number;
	deleted: number;
	manualRequired: number;
}

interface Affected {
	album: AlbumRecord;
	missing: string[];
	left: string[];
}

async function deleteWithMissingFolders({ album, missing }: Affected): Promise<void> {
	await deleteAlbumTracks(album.albumId);
	await db.albums.delete(album.albumId);
	await db.folders.bulkDelete(missing);
}

function removeAlbum(affected: Affected): Promise<void> {
	return db.transaction('rw', db.albums, db.tracks, db.folders, () => deleteWithMissingFolders(affected));
}

/**
 * Read first: a folder that cannot be read whole leaves the album and its folders as they were, so the next
 * pass tries it again. The rebuilt album keeps what the album it replaces carried over any rewrite.
 */
async function reingestAlbum(affected: Affected): Promise<boolean> {
	const [sourceId] = affected.left;
	const folder = await getFolder(sourceId);
	if (!folder) {
		console.warn('RECONCILE | Source left has no folder record |', {
			albumId: affected.album.albumId,
			sourceId
		});
		return false;
	}
	let read;
	try {
		read = await readFolder({ sourceId, libraryId: folder.libraryId, fast: false });
	} catch (error) {
		console.warn('RECONCILE | Source left cannot be read |', {
			albumId: affected.album.albumId,
			title: affected.album.title,
			sourceId,
			message: toError(error).message
		});
		return false;
	}
	if (read.errors.length > 0) {
		console.warn('RECONCILE | Source left reads only in part |', {
			albumId: affected.album.albumId,
			title: affected.album.title,
			sourceId,
			unread: read.errors.length
		});
		return false;
	}
	await db.transaction('rw', [...storeTables], async () => {
		await deleteWithMissingFolders(affected);
		await storeFolderReadsInTransaction([read], { replaced: affected.album });
	});
	return true;
}

async function markForResolution({ album, missing, left }: Affected): Promise<boolean> {
	const folders = (await Promise.all(left.map((sourceId) => getFolder(sourceId)))).filter(
		(folder): folder is FolderRecord => folder !== undefined
	);
	if (folders.length === 0) {
		console.warn('RECONCILE | No source left has a folder record |', { albumId: album.albumId, left });
		return false;
	}
	const changes: Partial<AlbumRecord> = {
		sourceIds: left,
		libraryIds: [...new Set(folders.map((folder) => folder.libraryId))],
		resolutionStatus: ResolutionStatus.MANUAL_RESOLUTION_NEEDED
	};
	if (missing.includes(album.sourceId)) {
		changes.sourceId = left[0];
		changes.libraryId = folders[0].libraryId;
	}
	await db.transaction('rw', db.albums, db.folders, async () => {
		await db.folders.bulkDelete(missing);
		await db.albums.update(album.albumId, changes);
	});
	return true;
}

async function countDone<T>(items: T[], step: (item: T) => Promise<boolean | void>): Promise<number> {
	let done = 0;
	for (const item of items) if ((await step(item)) !== false) done += 1;
	return done;
}

async function affectedAlbums(): Promise<Affected[]> {
	const missing = new Set((await listMissingFolders()).map((folder) => folder.sourceId));
	if (missing.size === 0) return [];
	const albums = await db.albums
		.filter((album) => (album.sourceIds ?? []).some((id) => missing.has(id)))
		.toArray();
	return albums.map((album) => ({
		album,
		missing: album.sourceIds.filter((id) => missing.has(id)),
		left: album.sourceIds.filter((id) => !missing.has(id))
	}));
}

/**
 * An album with no folder left waits while a library of its own has folders to read: one of them may
 * be its folder renamed, whose read takes the album over with what the user made of it. The ingest deletes
 * the albums still left without a folder once it has read them.
 */
async function removeAbandoned(affected: Affected[]): Promise<number> {
	const librariesOf = ({ album }: Affected) => album.libraryIds ?? [];
	const libraryIds = [...new Set(affected.flatMap(librariesOf))];
	const counts = await Promise.all(libraryIds.map((libraryId) => countPendingFolders({ libraryId })));
	const waiting = new Set(libraryIds.filter((_, i) => counts[i] > 0));
	const abandoned = affected.filter((entry) => !librariesOf(entry).some((id) => waiting.has(id)));
	return countDone(abandoned, removeAlbum);
}

/** Deletes the albums none of whose folders is left, unless they still wait for a read; how many. */
export async function removeAlbumsWithoutFolders(): Promise<number> {
	return removeAbandoned((await affectedAlbums()).filter(({ left }) => left.length === 0));
}

export async function reconcileMissingSources(): Promise<ReconcileResult> {
	const affected = await affectedAlbums();
	const deleted = await removeAbandoned(affected.filter(({ left }) => left.length === 0));
	const autoResolved = await countDone(
		affected.filter(({ left }) => left.length === 1),
		reingestAlbum
	);
	const manualRequired = await countDone(
		affected.filter(({ left }) => left.length >= 2),
		markForResolution
	);
	return { autoResolved, deleted, manualRequired };
}
