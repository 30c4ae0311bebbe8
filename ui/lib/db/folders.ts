// The folder reads and writes the album operations need: sending a folder back to be read again, and
// the folders an album can still be read from.
import { db } from './database';
import { FolderState, FolderSyncStatus, type AlbumRecord, type FolderRecord } from './records';

export async function markFolderPending({ sourceId }: { sourceId: string }): Promise<void> {
	await db.transaction('rw', db.folders, async () => {
		const folder = await db.folders.get(sourceId);
		if (!folder) throw new Error(`Folder not found: ${sourceId}`);
		await db.folders.put({ ...folder, synced: FolderSyncStatus.PENDING });
	});
}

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
