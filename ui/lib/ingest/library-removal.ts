// Deleting a library: its jobs end first, so that none of them stores anything after it; then everything it
// brought in goes, with the likes, playlist entries, lyrics and covers of its albums and tracks, and each
// album it shared whose tracks came from its folder is read again from a folder
// of another library, so that the album still plays and keeps what the user made of it. An album whose
// folders are all gone may have waited for this library to list and read its folders, as they may have
// moved here; with the library gone it waits no more, and nothing else would delete it until its own
// library is read again.
import { unregisterLibrary } from '$lib/db/library-registry.svelte';
import { removeLibraryContent } from '$lib/db/whole';
import { errorMessage } from '$lib/platform/native';
import { stopJobs } from '$lib/platform/jobs.svelte';
import { getAlbum } from '$lib/db/albums';
import { FolderSyncStatus } from '$lib/db/records';
import { setFolderStatus } from './folder-store';
import { rereadAlbum } from './rebuild';
import { removeAlbumsWithoutFolders } from './reconcile';
import { forgetDanglingUserData } from './user-data';

/** An album that cannot be read now is read by the next ingest of the library its folder left is in. */
async function rebuild(albumId: string): Promise<void> {
	try {
		await rereadAlbum({ albumId });
	} catch (error) {
		const sourceId = (await getAlbum(albumId))?.sourceId;
		console.warn('DELETE LIBRARY | Album not read again |', {
			albumId,
			sourceId,
			error: errorMessage(error)
		});
		if (sourceId) await setFolderStatus({ sourceId, status: FolderSyncStatus.PENDING });
	}
}

export async function deleteLibrary(libraryId: string): Promise<void> {
	if (!libraryId || typeof libraryId !== 'string') {
		throw new Error(`CRITICAL | deleteLibrary requires a valid libraryId, got: ${libraryId}`);
	}
	await stopJobs({ libraryId });
	const unsourced = await removeLibraryContent(libraryId);
	await unregisterLibrary(libraryId);
	for (const albumId of unsourced) await rebuild(albumId);
	await removeAlbumsWithoutFolders();
	await forgetDanglingUserData();
}
