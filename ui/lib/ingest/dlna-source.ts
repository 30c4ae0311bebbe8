// A DLNA-server library: album folders and their tracks from the server's ContentDirectory.
import { notBuilt } from '$lib/platform/not-built';
import type { FolderListing, FolderTrackItem } from './folder-entries';

export function listDlnaAlbumFolders(_: { libraryId: string }): Promise<FolderListing> {
	return notBuilt('listDlnaAlbumFolders');
}

export function listDlnaFolderTracks(_: { sourceId: string; libraryId: string }): Promise<FolderTrackItem[]> {
	return notBuilt('listDlnaFolderTracks');
}
