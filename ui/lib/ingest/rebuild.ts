// Rebuilding one album from a folder: again from its primary folder (re-import), or from the folder the user
// chose among its sources (resolution). The folder is read first; only a successful read is stored, as a
// plan that continues the album with it, so a failure leaves the album as it was. The album keeps only the
// read's folder and those of its other discs, the others being read again by the next ingest; a read that
// gives another album takes the folder over from it, and the album keeps its folders elsewhere.
import { getAlbum } from '$lib/db/albums';
import type { AlbumRecord } from '$lib/db/records';
import { ResolutionStatus } from './resolution';
import { type FolderRef, type IngestResult, readFolder, storeFolderReads } from './ingestion';

async function requireAlbum(albumId: string) {
	const album = await getAlbum(albumId);
	if (!album) throw new Error(`Album not found: ${albumId}`);
	return album;
}

async function rebuildFrom(
	album: AlbumRecord,
	source: FolderRef,
	{ resolving, soleSource = true }: { resolving: boolean; soleSource?: boolean }
): Promise<IngestResult> {
	const read = await readFolder({ ...source, fast: false });
	const [result] = await storeFolderReads([read], { rebuilt: album, resolving, soleSource });
	return result;
}

/** The album read again from its primary folder, keeping its other folders: after its library left. */
export async function rereadAlbum({ albumId }: { albumId: string }): Promise<IngestResult> {
	const album = await requireAlbum(albumId);
	const { sourceId, libraryId } = album;
	return rebuildFrom(album, { sourceId, libraryId }, { resolving: false, soleSource: false });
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
