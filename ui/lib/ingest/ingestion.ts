// Storing album folders: a folder's tracks read into records, then written as a new album, as one more
// source of an album another library holds, or in place of the library's former folder of that album.
// Reading and storing are apart so that a job can read many folders at once and store them together, and
// so that a rebuild reads its folder before anything stored is touched. What a read takes the place of,
// and what it keeps of it, carry-over decides within the store's transaction.
import {
	countAlbums,
	mergeAlbum,
	writeAlbumsInTransaction,
	type AlbumWrite,
	type AlbumWriteResult
} from '$lib/db/albums';
import { db, distinct } from '$lib/db/database';
import { markFolderFailed, setFolderStatusesInTransaction } from './folder-store';
import { saveLyricsListInTransaction } from '$lib/db/lyrics';
import { FolderSyncStatus, type AlbumRecord, type FolderRecord } from '$lib/db/records';
import { readAlbum, type AlbumRead } from './records/read-album';
import { takeOver, type CarryOptions } from './carry-over';
import { isWavItem } from './tags/file-types';
import { settleTrackIds } from './track-ids';
import { folderTrackLister, getFolderTrackLister, parseSourceId } from './sources';

export interface FolderRef {
	sourceId: string;
	libraryId: string;
}

export interface FolderRead extends FolderRef, AlbumRead {
	fast: boolean;
	/** How many files the folder lists, when known. */
	listed?: number;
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
	  }
	| {
			total: number;
			addedIds: { albumId: string };
			album: AlbumRecord;
			duplicate: true;
			duplicateType?: 'folder';
			errors: AlbumRead['errors'];
			tracks?: undefined;
	  };

/**
 * `folder` is the folder's record when the caller holds it already, as a job does for every folder it
 * reads: looking it up again would wait for the job's own writes to the folders.
 */
export async function readFolder({
	sourceId,
	libraryId,
	fast = false,
	folder
}: FolderRef & { fast?: boolean; folder?: FolderRecord }) {
	const listTracks = folder
		? folderTrackLister(folder, sourceId)
		: await getFolderTrackLister({ sourceId, libraryId });
	const items = await listTracks({ sourceId, libraryId });
	// A fast read takes the first track whose tags are read; in a folder that holds no other, it reads
	// what a full read would, and leaves the deep pass nothing to read there again.
	const partial = fast && items.filter((item) => !isWavItem(item)).length > 1;
	const read = await readAlbum({ items, context: { sourceId, libraryId }, fast: partial });
	return { ...read, sourceId, libraryId, fast: partial, listed: items.length } satisfies FolderRead;
}

export type StoreOptions = CarryOptions;

type Outcome =
	| { kind: 'write'; write: AlbumWrite; read: FolderRead; stored: AlbumRecord | undefined }
	| { kind: 'duplicate'; before: AlbumRecord; read: FolderRead; duplicateType?: 'folder' };

function sourcesOf(album: AlbumRecord): string[] {
	return album.sourceIds ?? [];
}

/** The folder's library joins the album with the folder; nothing else of the read is kept. */
function addLibraryDuplicate(album: AlbumRecord, { sourceId, libraryId }: FolderRef): AlbumRecord {
	return {
		...album,
		libraryIds: distinct([...(album.libraryIds ?? []), libraryId]),
		sourceIds: distinct([...sourcesOf(album), sourceId])
	};
}

/** The folder takes the place of every other folder of its library and becomes the album's primary one. */
function replaceLibrarySource(album: AlbumRecord, { sourceId, libraryId }: FolderRef): AlbumRecord {
	const others = sourcesOf(album).filter((id) => parseSourceId(id).libraryId !== libraryId);
	return { ...album, sourceIds: [...others, sourceId], sourceId };
}

/**
 * Decides for each read, in order, against the albums as the reads before it left them, exactly as storing
 * the folders one after another would.
 */
function decide(
	reads: FolderRead[],
	stored: (AlbumRecord | undefined)[],
	carriedOver: (Partial<AlbumRecord> | undefined)[]
) {
	const latest = new Map<string, AlbumRecord | undefined>();
	const updated = new Set<string>();
	const outcomes = reads.map((read, i): Outcome => {
		const { albumId } = read.album;
		const current = latest.has(albumId) ? latest.get(albumId) : stored[i];
		if (current && !current.libraryIds?.includes(read.libraryId)) {
			latest.set(albumId, addLibraryDuplicate(current, read));
			updated.add(albumId);
			return { kind: 'duplicate', before: current, read };
		}
		if (current && !sourcesOf(current).includes(read.sourceId)) {
			latest.set(albumId, replaceLibrarySource(current, read));
			updated.add(albumId);
			return { kind: 'duplicate', before: current, read, duplicateType: 'folder' };
		}
		// The album's tracks are its primary folder's: a copy in another library only keeps its place.
		if (current && current.sourceId !== read.sourceId) return { kind: 'duplicate', before: current, read };
		const album = { ...read.album, ...carriedOver[i] };
		latest.set(albumId, mergeAlbum(current, album));
		// A partial read holds some of the folder's tracks; a whole one all that are left of them.
		const tracksOf = read.fast ? undefined : read.sourceId;
		const write = { album, tracks: read.tracks, artists: read.artists, tracksOf };
		return { kind: 'write', write, read, stored: stored[i] };
	});
	// Only albums a duplicate touched need their final record put after the writes: a write merges with
	// what the table held before this store, which would bring back a folder a duplicate replaced.
	const finalAlbums = [...updated].map((albumId) => latest.get(albumId)!);
	return { outcomes, finalAlbums };
}

/** Must run inside a read-write transaction over the tables of `storeTables`. */
async function storeInTransaction(reads: FolderRead[], options: StoreOptions = {}): Promise<IngestResult[]> {
	const carriedOver = await takeOver(reads, options);
	const stored = await db.albums.bulkGet(reads.map((read) => read.album.albumId));
	const { outcomes, finalAlbums } = decide(reads, stored, carriedOver);
	const writing = outcomes.filter((outcome) => outcome.kind === 'write');
	const settled = await settleTrackIds(
		writing.map(({ write, read, stored }) => ({
			album: mergeAlbum(stored, write.album),
			tracks: write.tracks,
			lyrics: read.lyrics
		}))
	);
	const writes = writing.map(({ write }, i) => ({ ...write, tracks: settled[i].tracks }));
	const written = await writeAlbumsInTransaction(
		writes,
		writing.map((outcome) => outcome.stored)
	);
	if (finalAlbums.length > 0) await db.albums.bulkPut(finalAlbums);
	const lyrics = settled.flatMap((group) => group.lyrics);
	if (lyrics.length > 0) await saveLyricsListInTransaction(lyrics);
	await setFolderStatusesInTransaction(
		outcomes.map(({ kind, read: { sourceId, fast, album, listed } }) => {
			const partial = kind === 'write' && fast;
			return {
				sourceId,
				status: partial ? FolderSyncStatus.QUICK : FolderSyncStatus.COMPLETE,
				albumId: album.albumId,
				...(partial && { listedFiles: listed })
			};
		})
	);
	const total = await countAlbums();
	let next = 0;
	return outcomes.map((outcome): IngestResult => {
		const { read } = outcome;
		if (outcome.kind === 'duplicate') {
			const { before, duplicateType } = outcome;
			const duplicate = { total, addedIds: { albumId: before.albumId }, album: before, errors: read.errors };
			return { ...duplicate, duplicate: true, ...(duplicateType && { duplicateType }) };
		}
		const { album, tracks, artists } = writes[next];
		return { total, addedIds: written[next++], album, tracks, artists, errors: read.errors };
	});
}

export const storeTables = ['albums', 'artists', 'tracks', 'logs', 'folders', 'lyrics'] as const;

/** Stores the reads in one transaction, then hands back one ingest result per read, in order. */
export function storeFolderReads(reads: FolderRead[], options: StoreOptions = {}): Promise<IngestResult[]> {
	return db.transaction('rw', [...storeTables], async () => storeInTransaction(reads, options));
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
