// One pass of an ingest over a list of folders. Several folders are read at once, since a read mostly waits
// for the native side; the reads are stored a batch at a time, one transaction each, while the next ones
// are read. A folder that cannot be read is marked failed with its error; a batch the database refuses
// leaves its folders to be read again. A fast read tries one file of a folder: when that one cannot be read,
// the folder is left as it was for the deep pass, which tries every file. An album a batch leaves without
// folders waits for the later ones, which may continue it, and goes at the end of the pass if none did.
import { markFolderFailed } from './folder-store';
import type { FolderRecord } from '$lib/db/records';
import { UnreadableFolderError } from './records/unreadable-folder';
import { removeOrphans } from './apply-plan';
import { readFolder, storeFolderReads, type FolderRead, type IngestResult } from './ingestion';
import type { FastReads } from './fast-reads';
import { GoneFolders } from './gone-folders';
import { holdTagParsers } from './tags/tag-parser-pool';

/**
 * Folders read at the same time; the ingest benchmark measures the choice. A folder's read waits on
 * several native round trips in turn, one per read of the tag reader for a share's or a media server's
 * file, so while the page waits on one folder's trip it handles another's: a share's ingest gains up to
 * 16 at once, local folders up to 32. A server holding the files is spared more requests at once.
 */
export const READS_IN_FLIGHT = 16;
export const LOCAL_READS_IN_FLIGHT = 32;
/**
 * Folders stored per transaction: few in the fast pass, so that the first albums show soon, more in the
 * deep pass, where each transaction's reads of the stored state cost about as much as its writes.
 */
export const STORE_BATCH = 50;
export const DEEP_STORE_BATCH = 200;

export type FolderOutcome = { ok: true; result: IngestResult } | { ok: false; error: unknown };

export interface StageOptions {
	fast: boolean;
	shouldStop: () => boolean;
	onResult: (folder: FolderRecord, outcome: FolderOutcome) => void;
	/** Told of the folders a stored batch sent back to be read again: an album's left without tracks. */
	onSentBack?: (sourceIds: string[]) => void;
	inFlight?: number;
	batchSize?: number;
	/** What the job's fast pass read, kept for its deep pass. */
	fastReads?: FastReads;
}

type Read =
	| { folder: FolderRecord; read: FolderRead }
	| { folder: FolderRecord; error: unknown }
	| { folder: FolderRecord; untried: true };

async function readOne(folder: FolderRecord, { fast, fastReads }: StageOptions): Promise<Read> {
	try {
		return { folder, read: await readFolder({ ...folder, fast, folder, fastReads }) };
	} catch (error) {
		if (error instanceof UnreadableFolderError && error.partial) {
			console.info('IMPORT LIBRARY | Left for the deep pass |', {
				sourceId: folder.sourceId,
				files: error.files
			});
			return { folder, untried: true };
		}
		return { folder, error };
	}
}

/**
 * Reads the folders with a number of readers, each taking the next folder as soon as its last one is read,
 * and hands them on in their order a batch at a time. Readers keep going while a batch is stored, but stay
 * within two batches of the stores, so a large library is never held in memory whole. Once a stop is asked
 * for, no folder is started; the ones already read are still handed on.
 */
async function readInBatches(
	folders: FolderRecord[],
	options: StageOptions,
	batchSize: number,
	onBatch: (reads: Read[], stopped: FolderRecord[]) => Promise<void>
): Promise<void> {
	const { shouldStop, inFlight } = options;
	const settle: ((read: Read | undefined) => void)[] = [];
	const settled = folders.map(() => new Promise<Read | undefined>((resolve) => settle.push(resolve)));
	let handedOn = 0;
	let batchStored = () => {};
	let room = new Promise<void>((resolve) => (batchStored = resolve));
	let next = 0;
	const reader = async () => {
		while (next < folders.length && !shouldStop()) {
			if (next >= handedOn + 2 * batchSize) {
				await room;
				continue;
			}
			const at = next++;
			settle[at](await readOne(folders[at], options));
		}
	};
	const local = folders.every((folder) => folder.sourceType === 'filesystem');
	const readers = inFlight ?? (local ? LOCAL_READS_IN_FLIGHT : READS_IN_FLIGHT);
	const reading = Promise.all(Array.from({ length: Math.min(readers, folders.length) }, reader)).then(() =>
		settle.forEach((resolve) => resolve(undefined))
	);
	for (let start = 0; start < folders.length; start += batchSize) {
		const batch = await Promise.all(settled.slice(start, start + batchSize));
		const reads = batch.filter((read): read is Read => read !== undefined);
		const stopped = folders.slice(start, start + batchSize).filter((_, i) => batch[i] === undefined);
		if (reads.length > 0) await onBatch(reads, stopped);
		handedOn = start + batchSize;
		batchStored();
		room = new Promise<void>((resolve) => (batchStored = resolve));
		if (reads.length < batch.length) break;
	}
	await reading;
}

async function fail(folder: FolderRecord, error: unknown, { onResult }: StageOptions) {
	await markFolderFailed({ sourceId: folder.sourceId, error: error as FolderRecord['error'] });
	onResult(folder, { ok: false, error });
}

/**
 * A batch is stored whole or not at all. One the database refuses is reported for each of its folders,
 * which keep the status they had, so that the next ingest reads them again. Its folders a stop left unread
 * are unread as those that failed are: a media server's album the reads displace may be in one of them.
 */
async function storeBatch(
	reads: Read[],
	stopped: FolderRecord[],
	options: StageOptions,
	goneFolders: GoneFolders
) {
	const good = reads.filter((entry) => 'read' in entry);
	const unread = [
		...reads.filter((entry) => !('read' in entry)).map(({ folder }) => folder.sourceId),
		...stopped.map(({ sourceId }) => sourceId)
	];
	let results: IngestResult[] = [];
	let refusal: { error: unknown } | undefined;
	try {
		if (good.length > 0)
			results = await storeFolderReads(
				good.map(({ read }) => read),
				{ moreReads: true, unread, goneFolders, onSentBack: options.onSentBack }
			);
	} catch (error) {
		refusal = { error };
	}
	let next = 0;
	for (const entry of reads) {
		if ('untried' in entry) continue;
		if (!('read' in entry)) await fail(entry.folder, entry.error, options);
		else if (refusal) options.onResult(entry.folder, { ok: false, error: refusal.error });
		else options.onResult(entry.folder, { ok: true, result: results[next++] });
	}
}

export async function ingestFolders(folders: FolderRecord[], options: StageOptions): Promise<void> {
	try {
		const batchSize = options.batchSize ?? (options.fast ? STORE_BATCH : DEEP_STORE_BATCH);
		const goneFolders = new GoneFolders();
		// Between two folders' parses nothing may be parsing while the next folders open their files.
		await holdTagParsers(() =>
			readInBatches(folders, options, batchSize, (reads, stopped) =>
				storeBatch(reads, stopped, options, goneFolders)
			)
		);
	} finally {
		await removeOrphans();
	}
}
