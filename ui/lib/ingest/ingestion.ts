// Storing album folders: a folder's tracks read into records, then written as a new album, as one more
// source of an album another library holds, or in place of the library's former folder of that album.
// Reading and storing are apart so that a job can read many folders at once and store them together, and
// so that a rebuild reads its folder before anything stored is touched.
import { countAlbums, mergeAlbum, writeAlbums, type AlbumWrite, type AlbumWriteResult } from '$lib/db/albums';
import { db, distinct } from '$lib/db/database';
import { markFolderFailed, setFolderStatuses } from './folder-store';
import { saveLyricsList } from '$lib/db/lyrics';
import { FolderSyncStatus, type AlbumRecord, type FolderRecord } from '$lib/db/records';
import { readAlbum, type AlbumRead } from './records/read-album';
import { takeReplacedAlbums } from './replaced-albums';
import { musicbrainzTagIds, musicbrainzTagStatus, sameMusicBrainzIds } from './records/album-builder';
import { isWavItem } from './tags/file-types';
import { folderTrackLister, getFolderTrackLister, parseSourceId } from './sources';

export interface FolderRef {
	sourceId: string;
	libraryId: string;
}

export interface FolderRead extends FolderRef, AlbumRead {
	fast: boolean;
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
	return { ...read, sourceId, libraryId, fast: partial } satisfies FolderRead;
}

/**
 * What a rewrite of the same album keeps from the stored one: when it entered the library; the ids of a
 * match the user or the enrichment made against MusicBrainz, while the files' tags still give the ids they
 * gave when it was made, with the status the tags give the album with those ids and the service named as
 * their source, so that the next enrichment applies the release again to the album and tracks just read
 * from their tags, and any number of re-reads before it keep them; and, unless the rewrite is the
 * resolution itself, the mark that the album waits for a source choice. Files retagged since the match
 * bring their own ids, as the user meant. A match stored before matches noted the tags is taken to agree
 * with the tags it meets first, since it may be one made by hand.
 */
export function keptThroughRewrite(
	previous: AlbumRecord,
	rewritten: AlbumRecord,
	{ resolving = false } = {}
): Partial<AlbumRecord> {
	const kept: Partial<AlbumRecord> = {};
	if (previous.createdAt) kept.createdAt = previous.createdAt;
	const match = previous.musicbrainz;
	const tagIds = musicbrainzTagIds(rewritten);
	if (match?.source === 'api' && (!match.tagIds || sameMusicBrainzIds(match.tagIds, tagIds))) {
		for (const [field, value] of Object.entries(previous)) {
			if (field.startsWith('musicbrainz_')) kept[field] = value;
		}
		const status = musicbrainzTagStatus({ ...rewritten, ...kept, musicbrainz: undefined });
		kept.musicbrainz = { ...status, source: 'api', tagIds: match.tagIds ?? tagIds };
	}
	if (!resolving && previous.resolutionStatus) kept.resolutionStatus = previous.resolutionStatus;
	return kept;
}

export interface StoreOptions {
	/** The album this store rebuilds, already deleted in the same transaction: its kept fields carry over. */
	replaced?: AlbumRecord;
	resolving?: boolean;
}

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
	replaced: (AlbumRecord | undefined)[],
	options: StoreOptions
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
		const previous =
			current ?? replaced[i] ?? (options.replaced?.albumId === albumId ? options.replaced : undefined);
		const album = previous
			? { ...read.album, ...keptThroughRewrite(previous, read.album, options) }
			: read.album;
		latest.set(albumId, mergeAlbum(current, album));
		const write = { album, tracks: read.tracks, artists: read.artists };
		return { kind: 'write', write, read, stored: stored[i] };
	});
	// Only albums a duplicate touched need their final record put after the writes: a write merges with
	// what the table held before this store, which would bring back a folder a duplicate replaced.
	const finalAlbums = [...updated].map((albumId) => latest.get(albumId)!);
	return { outcomes, finalAlbums };
}

/** Must run inside a read-write transaction over the tables of `storeTables`. */
async function storeInTransaction(reads: FolderRead[], options: StoreOptions = {}): Promise<IngestResult[]> {
	const albumIds = reads.map((read) => read.album.albumId);
	let stored = await db.albums.bulkGet(albumIds);
	const replaced = await takeReplacedAlbums(reads, stored);
	if (replaced.some(Boolean)) stored = await db.albums.bulkGet(albumIds);
	const { outcomes, finalAlbums } = decide(reads, stored, replaced, options);
	const writes = outcomes.filter((outcome) => outcome.kind === 'write');
	const written = await writeAlbums(
		writes.map(({ write }) => write),
		writes.map((outcome) => outcome.stored)
	);
	if (finalAlbums.length > 0) await db.albums.bulkPut(finalAlbums);
	const lyrics = writes.flatMap(({ read }) => read.lyrics);
	if (lyrics.length > 0) await saveLyricsList(lyrics);
	await setFolderStatuses(
		outcomes.map(({ kind, read: { sourceId, fast, album } }) => ({
			sourceId,
			status: kind === 'write' && fast ? FolderSyncStatus.QUICK : FolderSyncStatus.COMPLETE,
			albumId: album.albumId
		}))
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
		const { album, tracks, artists } = outcome.write;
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
