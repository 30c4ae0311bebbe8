// After a scan: albums whose folders went missing are deleted when none is left, read again from the one
// folder left, or marked for the user to choose when several are left. The groups are taken from one
// snapshot before anything changes. A folder left that cannot be read, or reads only in part, is passed
// over, since the pass runs over every library and one unreachable source would otherwise fail every scan,
// and an album rebuilt from some of its tracks would never get the others back; a failed store ends the
// pass, keeping what was done before it.
import { db } from '$lib/db/database';
import { getFolder, listMissingFolders } from './folder-store';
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

export async function reconcileMissingSources(): Promise<ReconcileResult> {
	const none = { autoResolved: 0, deleted: 0, manualRequired: 0 };
	const missing = new Set((await listMissingFolders()).map((folder) => folder.sourceId));
	if (missing.size === 0) return none;
	const albums = await db.albums
		.filter((album) => (album.sourceIds ?? []).some((id) => missing.has(id)))
		.toArray();
	if (albums.length === 0) return none;
	const affected = albums.map((album) => ({
		album,
		missing: album.sourceIds.filter((id) => missing.has(id)),
		left: album.sourceIds.filter((id) => !missing.has(id))
	}));
	const deleted = await countDone(
		affected.filter(({ left }) => left.length === 0),
		removeAlbum
	);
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
