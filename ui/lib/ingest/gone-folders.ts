// The folders of a library gone from their source, as one pass of an ingest over its folders knows them.
// Only a scan marks a folder gone, and a scan is a job of its own, never run beside an ingest; so a pass
// looks through a library's folders for its gone ones once, and each later store of the pass reads only
// those again, by key, as they are then: the pass's own stores remove the records of gone folders whose
// files a read took. Looking through every folder of a library cost each store of a first ingest's fast
// pass more than its writes of 50 albums.
import { db, rowsWithAnyOf } from '$lib/db/database';
import { FolderState, type FolderRecord } from '$lib/db/records';

const isMissing = (folder: FolderRecord | undefined): folder is FolderRecord =>
	folder?.state === FolderState.missing;

/** In the order of the library index: by library, then by folder. */
const indexOrder = (a: FolderRecord, b: FolderRecord) =>
	a.libraryId < b.libraryId ? -1 : a.libraryId > b.libraryId ? 1 : a.sourceId < b.sourceId ? -1 : 1;

export class GoneFolders {
	#listed = new Map<string, string[]>();

	/** The libraries' gone folders, as stored now; inside the caller's transaction over the folders. */
	async of(libraryIds: string[]): Promise<FolderRecord[]> {
		const unlisted = libraryIds.filter((id) => !this.#listed.has(id));
		// Awaiting anything but the database's own requests would leave the transaction.
		const found =
			unlisted.length > 0 ? (await rowsWithAnyOf(db.folders, 'libraryId', unlisted)).filter(isMissing) : [];
		for (const libraryId of unlisted) {
			const ids = found.filter((folder) => folder.libraryId === libraryId).map((folder) => folder.sourceId);
			this.#listed.set(libraryId, ids);
		}
		const known = libraryIds.filter((id) => !unlisted.includes(id)).flatMap((id) => this.#listed.get(id)!);
		if (known.length === 0) return found;
		const again = (await db.folders.bulkGet(known)).filter(
			(folder): folder is FolderRecord => isMissing(folder) && libraryIds.includes(folder.libraryId)
		);
		return [...found, ...again].sort(indexOrder);
	}
}
