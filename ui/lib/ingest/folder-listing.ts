// Turning a source's folders into folder entries: a folder whose id cannot form a source id is logged and
// left out, so one odd folder name does not cost the library its whole listing.
import { BatchStrategy, mapSync } from '$lib/platform/flow';
import { errorMessage } from '$lib/platform/native';
import type { FolderListing, FolderEntry } from './folder-entries';
import { makeSourceId, type SourceType } from './source-id';

export function toFolderEntries<F extends { id: string }>(
	folders: F[],
	{ sourceType, libraryId }: { sourceType: SourceType; libraryId: string },
	entry: (folder: F, sourceId: string) => FolderEntry
): FolderListing {
	const { results, errors } = mapSync(
		folders,
		(folder) => entry(folder, makeSourceId({ sourceType, libraryId, nativeId: folder.id })),
		{ strategy: BatchStrategy.collect }
	);
	for (const { item, error } of errors) {
		console.warn('SCAN LIBRARY | Folder skipped |', {
			libraryId,
			folder: (item as F).id,
			error: errorMessage(error)
		});
	}
	return { results, errors };
}
