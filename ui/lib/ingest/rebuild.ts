// Rebuilding one album from a folder: again from its primary folder (re-import), or from the folder the user
// chose among its sources (resolution). The folder is read first; only a successful read is stored, as a
// plan that continues the album with it, so a failure leaves the album as it was. A re-import keeps the
// album's other folders, to be read again by the next ingest (copies elsewhere, which a later change to the
// folder read must not part from the album); a resolution keeps only the chosen folder and those holding the
// album's other discs, the others being read again by the next ingest and joining the album as they read. A
// read that gives another album takes the folder over from it, and the album keeps its folders elsewhere,
// the next of which is read with it so that the album keeps tracks of its own. A media server's container
// that holds another album now tells that the server numbered its containers anew: its containers listed
// and not read since are read with it, so that the album is continued where the server has it now.
import { getAlbum } from '$lib/db/albums';
import type { AlbumRecord } from '$lib/db/records';
import { errorMessage } from '$lib/platform/native';
import { listUnstoredFolderIds } from './folder-store';
import { settleReadLibrary } from './reconcile';
import { ResolutionStatus } from './resolution';
import {
	type FolderRead,
	type FolderRef,
	type IngestResult,
	readFolder,
	storeFolderReads,
	type StoreOptions
} from './ingestion';
import { parseSourceId } from './source-id';

async function requireAlbum(albumId: string) {
	const album = await getAlbum(albumId);
	if (!album) throw new Error(`Album not found: ${albumId}`);
	return album;
}

async function rebuildFrom(
	album: AlbumRecord,
	source: FolderRef,
	options: Pick<StoreOptions, 'resolving' | 'soleSource' | 'readOthersAgain'>
): Promise<IngestResult> {
	const read = await readFolder({ ...source, fast: false });
	const reads = [read, ...(await foldersLeft(album, read))];
	const waiting = await waitingContainers(album, reads);
	reads.push(...(await readEach(waiting)));
	const unread = waiting.filter((id) => !reads.some((each) => each.sourceId === id));
	const [result] = await storeFolderReads(reads, { rebuilt: album, unread, ...options });
	// Read as a pass would, they end as a pass does: an album none of them continued has gone.
	if (waiting.length > 0) await settleReadLibrary(read.libraryId);
	return result;
}

/**
 * The reads of the folders in turn, until `enough` says so; those that cannot be read are left to the next
 * ingest.
 */
async function readEach(sourceIds: string[], enough = (_: FolderRead) => false): Promise<FolderRead[]> {
	const reads: FolderRead[] = [];
	for (const sourceId of sourceIds) {
		try {
			const read = await readFolder({ sourceId, libraryId: parseSourceId(sourceId).libraryId });
			reads.push(read);
			if (enough(read)) break;
		} catch (error) {
			console.warn('REBUILD | Folder left not read |', { sourceId, error: errorMessage(error) });
		}
	}
	return reads;
}

/**
 * The reads of the folders the album keeps, in turn until one reads as the album, once the rebuild's read
 * gave another album: the tracks it held may all have been that folder's. Each read is stored with the
 * rebuild's (one that reads as yet another album takes its folder over).
 */
function foldersLeft(album: AlbumRecord, read: FolderRead): Promise<FolderRead[]> {
	if (read.album.albumId === album.albumId) return Promise.resolve([]);
	const others = album.sourceIds.filter((id) => id !== read.sourceId);
	return readEach(others, (left) => left.album.albumId === album.albumId);
}

/**
 * Of a media server whose container of the album holds another album now, the server having numbered its
 * containers anew: its containers listed and not read since, one of which may hold the album, maybe
 * retagged. They are read with the rebuild's, as a pass would, so that each album is told where it is.
 */
async function waitingContainers(album: AlbumRecord, [read, ...others]: FolderRead[]): Promise<string[]> {
	if (read.album.albumId === album.albumId || parseSourceId(read.sourceId).sourceType !== 'dlna') return [];
	const readIds = new Set([read, ...others].map((each) => each.sourceId));
	return (await listUnstoredFolderIds(read.libraryId)).filter((id) => !readIds.has(id));
}

/** The album read again from its primary folder, keeping its other folders: after its library left. */
export async function rereadAlbum({ albumId }: { albumId: string }): Promise<IngestResult> {
	const album = await requireAlbum(albumId);
	const { sourceId, libraryId } = album;
	return rebuildFrom(album, { sourceId, libraryId }, {});
}

export async function reimportAlbum({ albumId }: { albumId: string }): Promise<IngestResult> {
	const album = await requireAlbum(albumId);
	const { sourceId, libraryId } = album;
	return rebuildFrom(album, { sourceId, libraryId }, { readOthersAgain: true });
}

export async function resolveAlbumSource({
	albumId,
	sourceId,
	libraryId
}: {
	albumId: string;
	sourceId: string;
	libraryId: string;
}): Promise<IngestResult> {
	const album = await requireAlbum(albumId);
	if (album.resolutionStatus !== ResolutionStatus.MANUAL_RESOLUTION_NEEDED) {
		throw new Error(`Album is not resolvable: ${album.resolutionStatus}`);
	}
	if (!album.sourceIds.includes(sourceId)) {
		throw new Error(`Source ${sourceId} is not in album sources: ${album.sourceIds.join(',')}`);
	}
	return rebuildFrom(album, { sourceId, libraryId }, { resolving: true, soleSource: true });
}
