// Rebuilding one album from a folder: again from its primary folder (re-import), or from the folder the user
// chose among its sources (resolution). The folder is read first; only a successful read deletes the album
// and writes it anew, both in one transaction, so a failure leaves the album as it was.
import { deleteAlbumInTransaction, getAlbum } from '$lib/db/albums';
import { db } from '$lib/db/database';
import type { AlbumRecord } from '$lib/db/records';
import { predecessorOf } from './carry-over';
import { ResolutionStatus } from './resolution';
import {
	type FolderRef,
	type IngestResult,
	readFolder,
	storeFolderReadsInTransaction,
	storeTables
} from './ingestion';

async function requireAlbum(albumId: string) {
	const album = await getAlbum(albumId);
	if (!album) throw new Error(`Album not found: ${albumId}`);
	return album;
}

async function rebuildFrom(album: AlbumRecord, source: FolderRef, { resolving }: { resolving: boolean }) {
	const read = await readFolder({ ...source, fast: false });
	return db.transaction('rw', [...storeTables], async (): Promise<IngestResult> => {
		const rebuilt = await predecessorOf(album);
		await deleteAlbumInTransaction(album);
		const [result] = await storeFolderReadsInTransaction([read], { rebuilt, resolving });
		return result;
	});
}

export async function reimportAlbum({ albumId }: { albumId: string }): Promise<IngestResult> {
	const album = await requireAlbum(albumId);
	const { sourceId, libraryId } = album;
	return rebuildFrom(album, { sourceId, libraryId }, { resolving: false });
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
	return rebuildFrom(album, { sourceId, libraryId }, { resolving: true });
}
