// The album folders of every library and how far each one has been read. Every write to the folders table
// goes through here, but three that go with the albums': deleting a library deletes its folders with its
// albums (db/whole.ts), restoring a backup notes each folder's album (db/backup.ts), and deleting an album
// sends its folders back to be read (db/albums.ts). A folder that leaves its source stays stored as missing
// until the album it held is continued elsewhere or gone.
import { db } from '$lib/db/database';
import { libraryAlbums } from '$lib/db/library-albums';
import {
	FolderState,
	FolderSyncStatus,
	type FolderRecord,
	type FolderSyncStatus as SyncStatus
} from '$lib/db/records';
import { errorMessage } from '$lib/platform/native';
import { asSet, requireValue } from '$lib/utils/values';
import type { FolderEntry } from './folder-entries';
import { storedUnreadable, UnreadableFolderError } from './records/unreadable-folder';

export async function markFolderPending({ sourceId }: { sourceId: string }): Promise<void> {
	await db.transaction('rw', db.folders, async () => {
		const folder = await db.folders.get(sourceId);
		if (!folder) throw new Error(`Folder not found: ${sourceId}`);
		await db.folders.put({ ...folder, synced: FolderSyncStatus.PENDING });
	});
}

/** The records of folders gone from their source, inside the caller's transaction over the folders. */
export async function removeFolderRecords(sourceIds: string[]): Promise<void> {
	if (sourceIds.length > 0) await db.folders.bulkDelete(sourceIds);
}

const libraryFolders = (libraryId: string) =>
	db.folders.where('libraryId').equals(requireValue(libraryId, 'libraryId'));

async function updateFolder(sourceId: string, changes: Partial<FolderRecord>): Promise<void> {
	if ((await db.folders.update(sourceId, changes)) === 0) throw new Error(`Folder not found: ${sourceId}`);
}

const sameItems = (stored: FolderEntry['items'] = [], listed: FolderEntry['items'] = []) =>
	stored.length === listed.length &&
	stored.every((item, i) => item.id === listed[i].id && item.path === listed[i].path);

/**
 * A listed folder whose read failed is read again, whatever made it fail may have passed. One listed under
 * another title holds another album: a media server rebuilt gives its container ids to other albums. An SMB
 * folder's tracks are read from the files it was listed with, so it keeps those it is listed with now, and
 * is read again when they are other files.
 */
function relisted(folder: FolderRecord, listing: FolderEntry): Partial<FolderRecord> {
	const changes: Partial<FolderRecord> = { state: FolderState.active };
	if (folder.synced === FolderSyncStatus.FAILED) changes.synced = FolderSyncStatus.PENDING;
	if (listing.title !== folder.title)
		Object.assign(changes, { title: listing.title, synced: FolderSyncStatus.PENDING });
	if (listing.items && !sameItems(folder.items, listing.items))
		Object.assign(changes, { items: listing.items, synced: FolderSyncStatus.PENDING });
	return changes;
}

export interface RescanOutcome {
	added: number;
	skipped: number;
	active: number;
	missing: number;
}

/**
 * Merges a fresh listing of a library into its stored folders. Stored folders keep everything but their
 * state, so a folder that comes back keeps how far it was read, unless its read failed or its title or
 * listed files changed;
 * the writes of one merge are atomic.
 */
export async function rescanFolders({
	libraryId,
	currentFolders
}: {
	libraryId: string;
	currentFolders: FolderEntry[];
}): Promise<RescanOutcome> {
	const known = await libraryFolders(libraryId).toArray();
	const knownIds = new Set(known.map((folder) => folder.sourceId));
	const listed = new Map(currentFolders.map((folder) => [folder.sourceId, folder]));
	const added = currentFolders.filter((folder) => !knownIds.has(folder.sourceId));
	const active = known.filter((folder) => listed.has(folder.sourceId));
	const missing = known.filter((folder) => !listed.has(folder.sourceId));
	console.info('RESCAN |', { missing: missing.map((folder) => folder.sourceId) });

	const records: FolderRecord[] = added.map((folder) => ({
		...folder,
		synced: FolderSyncStatus.PENDING,
		state: FolderState.active
	}));
	await db.transaction('rw', db.folders, async () => {
		if (records.length > 0) await db.folders.bulkAdd(records);
		for (const folder of active) {
			await updateFolder(folder.sourceId, relisted(folder, listed.get(folder.sourceId)!));
		}
		for (const folder of missing) await updateFolder(folder.sourceId, { state: FolderState.missing });
	});
	return {
		added: added.length,
		skipped: currentFolders.length - added.length,
		active: active.length,
		missing: missing.length
	};
}

/** Listed folders stored under another library move to the listed one, to be read again. */
export async function reclaimFolders(currentFolders: FolderEntry[]): Promise<{ reclaimed: number }> {
	if (currentFolders.length === 0) return { reclaimed: 0 };
	const stored = await db.folders.bulkGet(currentFolders.map((folder) => folder.sourceId));
	const moved = currentFolders.filter((folder, i) => stored[i] && stored[i].libraryId !== folder.libraryId);
	if (moved.length === 0) return { reclaimed: 0 };
	// One folder after another; a failed move is passed over and the others still go.
	return db.transaction('rw', db.folders, async () => {
		let reclaimed = 0;
		for (const { sourceId, libraryId } of moved) {
			try {
				await db.folders.update(sourceId, { libraryId, synced: FolderSyncStatus.PENDING });
				reclaimed++;
			} catch (error) {
				console.warn('RESCAN | Folder not reclaimed |', { sourceId, error: errorMessage(error) });
			}
		}
		return { reclaimed };
	});
}

export function listFoldersByStatus(options: {
	libraryId: string;
	statusFilter: SyncStatus | SyncStatus[];
	count: true;
}): Promise<number>;
export function listFoldersByStatus(options: {
	libraryId: string;
	statusFilter: SyncStatus | SyncStatus[];
	count?: false;
}): Promise<FolderRecord[]>;
export async function listFoldersByStatus({
	libraryId,
	statusFilter,
	count = false
}: {
	libraryId: string;
	statusFilter: SyncStatus | SyncStatus[];
	count?: boolean;
}): Promise<FolderRecord[] | number> {
	const wanted = asSet(statusFilter);
	const folders = libraryFolders(libraryId).filter((folder) => wanted.has(folder.synced));
	return count ? folders.count() : folders.toArray();
}

export async function setFolderStatus({
	sourceId,
	status
}: {
	sourceId: string;
	status: SyncStatus;
}): Promise<void> {
	await db.folders.update(sourceId, { synced: status });
}

/**
 * A folder's new status, with the album its read was stored as when it was stored and, when that read was
 * a fast one, how many files the folder listed; and of a media server's container, the title the server
 * lists that album under, where the record's is another's.
 */
export interface FolderStatusChange {
	sourceId: string;
	status: SyncStatus;
	albumId?: string;
	listedFiles?: number;
	title?: string;
}

/**
 * Many folders' statuses in one write, each as `setFolderStatus` sets it: unknown folders are passed over.
 * The folders of a batch mostly lie side by side in the table, so they are read as one span of it, which
 * costs far less than a lookup each; the span is bounded, and only folders past its end are looked up.
 */
export async function setFolderStatuses(changes: FolderStatusChange[]): Promise<void> {
	if (changes.length === 0) return;
	// Read and written in one transaction, so that no other write to these folders falls in between.
	await db.transaction('rw', db.folders, async () => setFolderStatusesInTransaction(changes));
}

/** As `setFolderStatuses`, inside the caller's transaction over at least the folders. */
export async function setFolderStatusesInTransaction(changes: FolderStatusChange[]): Promise<void> {
	if (changes.length === 0) return;
	const statuses = new Map(changes.map((change) => [change.sourceId, change]));
	// Strings sort by code units, as the database orders its keys.
	const keys = [...statuses.keys()].sort();
	const limit = 2 * keys.length;
	const span = await db.folders.where(':id').between(keys[0], keys.at(-1), true, true).limit(limit).toArray();
	const found = span.filter((folder) => statuses.has(folder.sourceId));
	if (span.length === limit) {
		const end = span.at(-1)!.sourceId;
		const rest = await db.folders.bulkGet(keys.filter((key) => key > end));
		found.push(...rest.filter((folder): folder is FolderRecord => folder !== undefined));
	}
	await db.folders.bulkPut(
		found.map((folder) => {
			const { status, albumId, listedFiles, title = folder.title } = statuses.get(folder.sourceId)!;
			if (!albumId) return { ...folder, synced: status };
			const { listedFiles: _, ...stored } = folder;
			return {
				...stored,
				title,
				synced: status,
				albumId,
				...(listedFiles !== undefined && { listedFiles })
			};
		})
	);
}

/**
 * Whether the folder's stored tracks are a fast read's, its whole read to come: listed again since, or its
 * whole read failed, or not. Every fast read stored notes how many files its folder listed.
 */
export const storedFast = (folder: FolderRecord | undefined) => folder?.listedFiles !== undefined;

export async function markFolderFailed({
	sourceId,
	error
}: {
	sourceId: string;
	error: FolderRecord['error'];
}): Promise<void> {
	const stored = error instanceof UnreadableFolderError ? storedUnreadable(error) : error;
	await db.folders.update(sourceId, { synced: FolderSyncStatus.FAILED, error: stored });
}

/**
 * Sends every folder of the library back to be read again by the next ingest; earlier errors stay. A
 * folder stored before folders noted their album notes it now, so that a read giving another album
 * replaces it.
 */
export async function markLibraryFoldersPending({ libraryId }: { libraryId: string }): Promise<void> {
	await db.transaction('rw', db.albums, db.folders, async () => {
		const holders = new Map<string, string>();
		await libraryAlbums(libraryId).each(({ albumId, sourceIds }) => {
			for (const sourceId of sourceIds ?? []) if (!holders.has(sourceId)) holders.set(sourceId, albumId);
		});
		await libraryFolders(libraryId).modify((folder) => {
			folder.synced = FolderSyncStatus.PENDING;
			if (!folder.albumId && holders.has(folder.sourceId)) folder.albumId = holders.get(folder.sourceId);
		});
	});
}

export function getFolder(sourceId: string): Promise<FolderRecord | undefined> {
	return db.folders.get(sourceId);
}

export async function countActiveFolders({ libraryId }: { libraryId: string }): Promise<number> {
	return libraryFolders(libraryId)
		.filter((folder) => folder.state === FolderState.active)
		.count();
}

/** Folders of the library listed at its source whose content is not stored: waiting to be read, or failed. */
function unstoredFolders(libraryId: string) {
	const unstored = asSet<SyncStatus>([FolderSyncStatus.PENDING, FolderSyncStatus.FAILED]);
	return libraryFolders(libraryId).filter(
		(folder) => folder.state === FolderState.active && unstored.has(folder.synced)
	);
}

export async function countUnstoredFolders({ libraryId }: { libraryId: string }): Promise<number> {
	return unstoredFolders(libraryId).count();
}

export async function listUnstoredFolderIds(libraryId: string): Promise<string[]> {
	return (await unstoredFolders(libraryId).toArray()).map((folder) => folder.sourceId);
}

export async function countMissingFolders({ libraryId }: { libraryId: string }): Promise<number> {
	return libraryFolders(libraryId)
		.filter((folder) => folder.state === FolderState.missing)
		.count();
}

export function listMissingFolders(): Promise<FolderRecord[]> {
	return db.folders.filter((folder) => folder.state === FolderState.missing).toArray();
}

/**
 * After a listing of the library: its folders gone since the last one wait for every other library to list
 * its folders and read the new ones, since any of them may be the folder moved; and the folders gone from
 * other libraries no longer wait for this one's listing, only for its read.
 */
export async function noteLibraryListed(libraryId: string, otherLibraryIds: string[]): Promise<void> {
	const missing = (folder: FolderRecord) => folder.state === FolderState.missing;
	const goneSinceListed = (folder: FolderRecord) => missing(folder) && !folder.awaitingListing;
	const backSinceGone = (folder: FolderRecord) => !missing(folder) && !!folder.awaitingListing;
	const awaitsListing = (folder: FolderRecord) =>
		missing(folder) && !!folder.awaitingListing?.includes(libraryId);
	await db.folders
		.filter((folder) =>
			folder.libraryId === libraryId
				? goneSinceListed(folder) || backSinceGone(folder)
				: awaitsListing(folder)
		)
		.modify((folder) => {
			if (folder.libraryId !== libraryId) {
				folder.awaitingListing = folder.awaitingListing!.filter((id) => id !== libraryId);
				folder.awaitingRead = [...(folder.awaitingRead ?? []), libraryId];
			} else if (missing(folder)) {
				folder.awaitingListing = otherLibraryIds;
				folder.awaitingRead = [];
			} else {
				delete folder.awaitingListing;
				delete folder.awaitingRead;
			}
		});
}

/** After the library's new folders are all stored: no gone folder waits for it any more, once it listed. */
export async function noteLibraryRead(libraryId: string): Promise<void> {
	await db.folders
		.filter((folder) => folder.state === FolderState.missing && !!folder.awaitingRead?.includes(libraryId))
		.modify((folder) => {
			folder.awaitingRead = folder.awaitingRead!.filter((id) => id !== libraryId);
		});
}

/** Whether one of the gone folders may still turn up in one of the libraries, not yet listed or read there. */
export async function mayTurnUpElsewhere(sourceIds: string[], libraryIds: string[]): Promise<boolean> {
	const libraries = new Set(libraryIds);
	const folders = await db.folders.bulkGet(sourceIds);
	return folders.some((folder) =>
		[...(folder?.awaitingListing ?? []), ...(folder?.awaitingRead ?? [])].some((id) => libraries.has(id))
	);
}
