// Storing album folders: a folder's tracks read into records, then written as a new album, as one more
// source of an album another library holds, or in place of the library's former folder of that album.
// Reading and storing are apart so that a job can read many folders at once and store them together, and
// so that a rebuild reads its folder before anything stored is touched. What the reads continue and change
// the store plan decides over one state, within the store's transaction, and that plan alone is written.
import { countAlbums, type AlbumWriteResult } from '$lib/db/albums';
import { db } from '$lib/db/database';
import { markFolderFailed } from './folder-store';
import type { AlbumRecord, FolderRecord } from '$lib/db/records';
import { readAlbum, type AlbumRead } from './records/read-album';
import { applyPlan, planTables } from './apply-plan';
import { readPlanState } from './plan-state';
import { planReads, type PlanOptions } from './store-plan';
import { isWavItem } from './tags/file-types';
import { folderTrackLister, getFolderTrackLister } from './folder-track-lister';
import type { FastReads } from './fast-reads';

export interface FolderRef {
	sourceId: string;
	libraryId: string;
}

export interface FolderRead extends FolderRef, AlbumRead {
	fast: boolean;
	/** How many files the folder lists. */
	listed: number;
}

export type IngestResult =
	| {
			total: number;
			addedIds: AlbumWriteResult;
			album: AlbumRecord;
			tracks: AlbumRead['tracks'];
			artists: AlbumRead['artists'];
			errors: AlbumRead['errors'];
			duplicate?: undefined;
			deferred?: undefined;
	  }
	| {
			total: number;
			addedIds: { albumId: string };
			album: AlbumRecord;
			duplicate: true;
			duplicateType?: 'folder';
			errors: AlbumRead['errors'];
			tracks?: undefined;
			deferred?: undefined;
	  }
	| {
			/** Left for the deep pass: its one track cannot tell which stored album it continues. */
			total: number;
			addedIds: { albumId: string };
			album: AlbumRecord;
			deferred: true;
			duplicate?: undefined;
			errors: AlbumRead['errors'];
			tracks?: undefined;
	  };

/**
 * `folder` is the folder's record when the caller holds it already, as a job does for every folder it
 * reads: looking it up again would wait for the job's own writes to the folders. A job's `fastReads` keep
 * what its fast pass read of a folder, and give it to the whole read of that folder.
 */
export async function readFolder({
	sourceId,
	libraryId,
	fast = false,
	folder,
	fastReads
}: FolderRef & { fast?: boolean; folder?: FolderRecord; fastReads?: FastReads }) {
	const kept = fast ? undefined : fastReads?.take(sourceId);
	const listTracks = async () => {
		const list = folder
			? folderTrackLister(folder, sourceId)
			: await getFolderTrackLister({ sourceId, libraryId });
		return list({ sourceId, libraryId });
	};
	const items = kept?.items ?? (await listTracks());
	// A fast read takes the first track whose tags are read; in a folder that holds no other, it reads
	// what a full read would, and leaves the deep pass nothing to read there again.
	const partial = fast && items.filter((item) => !isWavItem(item)).length > 1;
	const tracks = kept?.tracks ?? new Map();
	const read = await readAlbum({
		items,
		context: { sourceId, libraryId },
		fast: partial,
		readBefore: tracks
	});
	if (partial) fastReads?.keep(sourceId, { items, tracks });
	return { ...read, sourceId, libraryId, fast: partial, listed: items.length } satisfies FolderRead;
}

export interface StoreOptions extends PlanOptions {
	/** Told, once the store is written, of the folders it sent back to be read again. */
	onSentBack?: (sourceIds: string[]) => void;
}

/** Must run inside a read-write transaction over the tables of `storeTables`. */
async function storeInTransaction(
	reads: FolderRead[],
	options: PlanOptions = {},
	sentBack: string[] = []
): Promise<IngestResult[]> {
	const state = await readPlanState(reads, options);
	const plan = planReads(reads, state, options);
	const written = await applyPlan(reads, plan, state);
	sentBack.push(...plan.pendingFolders);
	const total = await countAlbums();
	let next = 0;
	return plan.outcomes.map((outcome, i): IngestResult => {
		const read = reads[i];
		const { errors } = read;
		if (outcome.kind === 'write') {
			const { result, tracks } = written[next++];
			return { total, addedIds: result, album: outcome.album, tracks, artists: read.artists, errors };
		}
		if (outcome.kind === 'deferred') {
			return { total, addedIds: { albumId: read.album.albumId }, album: read.album, deferred: true, errors };
		}
		const { before, duplicateType } = outcome;
		const duplicate = { total, addedIds: { albumId: before.albumId }, album: before, errors };
		return { ...duplicate, duplicate: true, ...(duplicateType && { duplicateType }) };
	});
}

export const storeTables = planTables;

/** Stores the reads in one transaction, then hands back one ingest result per read, in order. */
export async function storeFolderReads(
	reads: FolderRead[],
	{ onSentBack, ...options }: StoreOptions = {}
): Promise<IngestResult[]> {
	const sentBack: string[] = [];
	const results = await db.transaction('rw', [...storeTables], async () =>
		storeInTransaction(reads, options, sentBack)
	);
	if (sentBack.length > 0) onSentBack?.(sentBack);
	return results;
}

/** Inside a transaction the caller opened over at least the tables of `storeTables`. */
export const storeFolderReadsInTransaction = storeInTransaction;

export async function ingestFolder({
	sourceId,
	libraryId,
	fast = false
}: FolderRef & { fast?: boolean }): Promise<IngestResult> {
	try {
		const read = await readFolder({ sourceId, libraryId, fast });
		const [result] = await storeFolderReads([read]);
		return result;
	} catch (error) {
		await markFolderFailed({ sourceId, error: error as FolderRecord['error'] });
		throw error;
	}
}
