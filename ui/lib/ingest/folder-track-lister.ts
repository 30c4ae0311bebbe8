// Choosing how a folder's tracks are listed, by the source type the folder itself was stored with.
import type { FolderRecord } from '$lib/db/records';
import { assertNonEmptyString } from '$lib/utils/values';
import { listDlnaFolderTracks } from './dlna-source';
import type { FolderTrackLister } from './folder-entries';
import { getFolder } from './folder-store';
import { listFilesystemFolderTracks } from './filesystem-source';
import { listSmbFolderTracks } from './smb-source';

const listers: Record<string, FolderTrackLister> = {
	dlna: listDlnaFolderTracks,
	filesystem: listFilesystemFolderTracks,
	smb: listSmbFolderTracks
};

/** The lister of a folder record already at hand, as `getFolderTrackLister` would choose it. */
export function folderTrackLister(folder: FolderRecord | undefined, sourceId: string): FolderTrackLister {
	if (!folder) throw new Error(`Folder not found: ${sourceId}`);
	if (!folder.sourceType) throw new Error(`Missing sourceType for folder: ${sourceId}`);
	const lister = Object.hasOwn(listers, folder.sourceType) ? listers[folder.sourceType] : undefined;
	if (!lister) throw new Error(`Unknown sourceType: ${folder.sourceType}`);
	return lister;
}

export async function getFolderTrackLister({
	sourceId,
	libraryId
}: {
	sourceId: string;
	libraryId: string;
}): Promise<FolderTrackLister> {
	assertNonEmptyString(libraryId, 'libraryId');
	return folderTrackLister(await getFolder(sourceId), sourceId);
}
