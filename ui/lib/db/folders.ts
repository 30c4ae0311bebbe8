// The folders an album can still be read from.
import { db } from './database';
import { FolderState, type AlbumRecord, type FolderRecord } from './records';

export interface AlbumSource {
	sourceId: string;
	libraryId: string;
	sourceType: string;
	path: string;
}

export async function listAlbumSources(album: Pick<AlbumRecord, 'sourceIds'>): Promise<AlbumSource[]> {
	const folders = await db.folders.bulkGet(album.sourceIds ?? []);
	return folders
		.filter((folder): folder is FolderRecord => folder !== undefined && folder.state !== FolderState.missing)
		.map(({ sourceId, libraryId, sourceType, path }) => ({ sourceId, libraryId, sourceType, path }));
}
