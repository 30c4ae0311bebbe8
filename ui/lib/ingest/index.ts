// Library ingestion as the screens call it. Reading folders into albums comes with the ingestion work; until
// then each call fails with the not-built text and its caller reports it.
import { notBuilt } from '$lib/platform/not-built';
import type { AlbumRecord } from '$lib/db/records';

export function reimportAlbum(_: { albumId: string }): Promise<{ album: AlbumRecord }> {
	return notBuilt('reimportAlbum');
}

export function resolveAlbumSource(_: {
	albumId: string;
	sourceId: string;
	libraryId: string;
}): Promise<{ album: AlbumRecord }> {
	return notBuilt('resolveAlbumSource');
}
