// What a job's fast pass read of a folder, kept for its deep pass: the folder's listing and the track read.
// The deep pass would otherwise list the folder and read that track again, which costs a media server two
// Browse requests and a GET, and a local folder two native calls. The deep pass takes each folder's entry
// once; only so many folders are kept, so a large library's fast pass never holds them all.
import type { FolderTrackItem } from './folder-entries';
import type { ReadTrack } from './records/read-album';

/** About 5 KB a folder of ten tracks: the listing and one track record. */
export const FAST_READS_KEPT = 5000;

export interface FastRead {
	items: FolderTrackItem[];
	/** By the item's href. */
	tracks: Map<string, ReadTrack>;
}

export class FastReads {
	readonly #folders = new Map<string, FastRead>();

	constructor(private readonly limit = FAST_READS_KEPT) {}

	keep(sourceId: string, read: FastRead): void {
		if (this.#folders.size < this.limit || this.#folders.has(sourceId)) this.#folders.set(sourceId, read);
	}

	take(sourceId: string): FastRead | undefined {
		const read = this.#folders.get(sourceId);
		this.#folders.delete(sourceId);
		return read;
	}
}
