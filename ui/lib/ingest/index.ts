// Library ingestion as the screens call it. Reading folders into albums comes with the ingestion work; until
// then each call fails with the not-built text and its caller reports it.
import { notBuilt } from '$lib/platform/not-built';
import type { AlbumRecord, TrackRecord } from '$lib/db/records';

/** What a re-read hands back; a folder that already belongs to another album comes without tracks. */
export interface IngestResult {
	album: AlbumRecord;
	tracks?: TrackRecord[];
}

export function reimportAlbum(_: { albumId: string }): Promise<IngestResult> {
	return notBuilt('reimportAlbum');
}

export function resolveAlbumSource(_: {
	albumId: string;
	sourceId: string;
	libraryId: string;
}): Promise<IngestResult> {
	return notBuilt('resolveAlbumSource');
}
