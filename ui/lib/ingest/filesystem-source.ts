// A local-folder library: its album folders are the folders of the native walk that directly hold audio
// files, and a folder's tracks are every audio file below it.
import { scanFilesystem } from '$lib/platform/fs-scan';
import type { FolderListing, FolderTrackItem } from './folder-entries';
import { toFolderEntries } from './folder-listing';
import { parseSourceId } from './source-id';

export async function listFilesystemAlbumFolders({
	libraryId,
	rootPath,
	onProgress
}: {
	libraryId: string;
	rootPath: string;
	onProgress?: (count: number) => void;
}): Promise<FolderListing> {
	let count = 0;
	const { folders } = await scanFilesystem({ rootPath, onFolder: () => onProgress?.(++count) });
	return toFolderEntries(
		folders,
		{ sourceType: 'filesystem', libraryId },
		({ id, title, path }, sourceId) => ({
			id,
			sourceId,
			title,
			path,
			libraryId,
			sourceType: 'filesystem'
		})
	);
}

/** The walk covers the folder's whole subtree, so the files of its subfolders are its tracks too. */
export async function listFilesystemFolderTracks({
	sourceId
}: {
	sourceId: string;
}): Promise<FolderTrackItem[]> {
	const { nativeId } = parseSourceId(sourceId);
	const { folders } = await scanFilesystem({ rootPath: nativeId });
	return folders.flatMap(({ items }) =>
		items.map(({ id, title, path }) => ({
			id,
			title,
			path,
			href: `file://${path}`,
			sourceRef: path,
			sourceTrackId: id,
			sourceType: 'filesystem' as const
		}))
	);
}
