// After a scan: albums whose folders went missing are deleted when none is left (once their libraries' new
// folders are read, as one may be the album's folder renamed), read again from the one folder left, or, when
// several are left, marked for the user to choose; but an album whose folders left hold tracks of it (its
// other discs) drops the gone folders and their tracks, once those new folders are read and the folders left
// read whole (`goneDiscs`, which the ingest's end asks too). The groups are taken from one snapshot before
// anything changes. A folder left that cannot be read, or reads only in part, is passed over, since the pass
// runs over every library and one unreachable source would otherwise fail every scan, and an album rebuilt
// from some of its tracks would never get the others back. The album remembers how it failed: failing the
// same way on a later pass, it is no passing fault, and the album waits for the user to rebuild it from what
// is left, as one with several folders left does, once no read to come may be its other disc's folder
// renamed. A failed store ends the pass, keeping what was done before it. Once a library's new folders are
// read, the albums and disc folders none of them continued go.
import { db } from '$lib/db/database';
import {
	countUnstoredFolders,
	getFolder,
	listMissingFolders,
	listUnstoredFolderIds,
	mayTurnUpElsewhere,
	noteLibraryRead,
	storedFast
} from './folder-store';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import type { AlbumRecord, FolderRecord } from '$lib/db/records';
import { readFolder, storeFolderReads } from './ingestion';
import { ResolutionStatus } from './resolution';
import { toError } from '$lib/utils/values';
import { applyAlbumChange } from './apply-plan';
import { parseSourceId } from './source-id';

export interface ReconcileResult {
	autoResolved: number;
	deleted: number;
	manualRequired: number;
}

interface Affected {
	album: AlbumRecord;
	missing: string[];
	left: string[];
}

/** The album, its tracks and its gone folders' records; what the user made of them goes with them. */
function removeAlbum({ album, missing }: Affected): Promise<void> {
	return applyAlbumChange(album.albumId, undefined, missing);
}

/** How the read of the folder left failed, told the same way each time it fails so. */
async function readLeft(album: AlbumRecord, sourceId: string, libraryId: string) {
	const { albumId, title } = album;
	try {
		const read = await readFolder({ sourceId, libraryId, fast: false });
		if (read.errors.length === 0) return { read };
		const unread = read.errors.map((error) => error.source.sourceRef).sort();
		console.warn('RECONCILE | Source left reads only in part |', {
			albumId,
			title,
			sourceId,
			unread: unread.length
		});
		return { failure: `unread: ${unread.join(', ')}` };
	} catch (error) {
		const { message } = toError(error);
		console.warn('RECONCILE | Source left cannot be read |', { albumId, title, sourceId, message });
		return { failure: message };
	}
}

type Rebuild = 'rebuilt' | 'passed' | 'marked';

/**
 * Read first: a folder that cannot be read whole leaves the album and its folders as they were, so the next
 * pass tries it again. The rebuilt album keeps what the album it replaces carried over any rewrite, and
 * its gone folders with `keepGone`.
 */
async function reingestAlbum(affected: Affected, { keepGone = false } = {}): Promise<Rebuild> {
	const { album } = affected;
	const [sourceId] = affected.left;
	const folder = await getFolder(sourceId);
	if (!folder) {
		console.warn('RECONCILE | Source left has no folder record |', { albumId: album.albumId, sourceId });
		return 'passed';
	}
	const outcome = await readLeft(album, sourceId, folder.libraryId);
	if ('failure' in outcome) {
		const { failure } = outcome;
		const failedRebuild = { sourceId, failure };
		const again = album.failedRebuild?.sourceId === sourceId && album.failedRebuild.failure === failure;
		// Marked, the album would lose the gone folders it keeps for a read to come, which may be one of them
		// renamed: it waits for that read first.
		if (!again || keepGone) {
			await db.albums.update(album.albumId, { failedRebuild });
			return 'passed';
		}
		console.warn('RECONCILE | Source left failed so again, marked for resolution |', {
			albumId: album.albumId,
			sourceId
		});
		return (await markForResolution(affected)) ? 'marked' : 'passed';
	}
	const { read } = outcome;
	// The folder left is another album now (retagged): the album has no folder left, and waits as one
	// that has none does, for its gone folder may be one of the library's new ones, renamed.
	if (read.album.albumId !== album.albumId) {
		await storeFolderReads([read], { keepGone });
		return 'passed';
	}
	await storeFolderReads([read], { rebuilt: album, gone: keepGone ? [] : affected.missing });
	return 'rebuilt';
}

async function markForResolution({ album, missing, left }: Affected): Promise<boolean> {
	const folders = (await Promise.all(left.map((sourceId) => getFolder(sourceId)))).filter(
		(folder): folder is FolderRecord => folder !== undefined
	);
	if (folders.length === 0) {
		console.warn('RECONCILE | No source left has a folder record |', { albumId: album.albumId, left });
		return false;
	}
	const changes: Partial<AlbumRecord> = {
		sourceIds: left,
		libraryIds: [...new Set(folders.map((folder) => folder.libraryId))],
		resolutionStatus: ResolutionStatus.MANUAL_RESOLUTION_NEEDED
	};
	if (missing.includes(album.sourceId)) {
		changes.sourceId = left[0];
		changes.libraryId = folders[0].libraryId;
	}
	await applyAlbumChange(
		album.albumId,
		({ failedRebuild: _, ...stored }) => ({ ...stored, ...changes }),
		missing
	);
	return true;
}

/** The album without its gone folders and their tracks, keeping those of the folders left. */
async function dropGone({ album, missing }: Affected): Promise<Rebuild> {
	await storeFolderReads([], { rebuilt: album, gone: missing });
	return 'rebuilt';
}

/** Whether a folder left holds tracks of the album: another disc of it, not a copy that holds none. */
async function partsLeft({ album, left }: Affected): Promise<boolean> {
	const tracks = await db.tracks.where('albumId').equals(album.albumId).toArray();
	return tracks.some((track) => left.includes(track.sourceId));
}

async function countDone<T>(items: T[], step: (item: T) => Promise<boolean | void>): Promise<number> {
	let done = 0;
	for (const item of items) if ((await step(item)) !== false) done += 1;
	return done;
}

async function affectedAlbums(): Promise<Affected[]> {
	const missing = new Set((await listMissingFolders()).map((folder) => folder.sourceId));
	if (missing.size === 0) return [];
	const albums = await db.albums
		.filter((album) => (album.sourceIds ?? []).some((id) => missing.has(id)))
		.toArray();
	return albums.map((album) => ({
		album,
		missing: album.sourceIds.filter((id) => missing.has(id)),
		left: album.sourceIds.filter((id) => !missing.has(id))
	}));
}

/**
 * An album with no folder left waits while a library of its own has listed folders whose content is not
 * stored, those whose read failed among them: one of them may be its folder renamed, whose read takes the
 * album over with what the user made of it; and while another enabled library has yet to list its folders
 * and read the new ones since the album's went, as they may have moved there. The ingest deletes the albums
 * still left without a folder once it has read them all.
 */
async function removeAbandoned(affected: Affected[], toRead?: Set<string>): Promise<number> {
	const waits = await waitsForReads(affected, toRead);
	return countDone(
		affected.filter((_, i) => !waits[i]),
		removeAlbum
	);
}

const librariesOf = ({ album }: Affected) => album.libraryIds ?? [];

/**
 * The albums' libraries that have listed folders whose content is not stored, those whose read failed
 * among them.
 */
async function librariesToRead(affected: Affected[]): Promise<Set<string>> {
	const libraryIds = [...new Set(affected.flatMap(librariesOf))];
	const counts = await Promise.all(libraryIds.map((libraryId) => countUnstoredFolders({ libraryId })));
	return new Set(libraryIds.filter((_, i) => counts[i] > 0));
}

/**
 * Of each album, whether its gone folders may yet turn up in a read to come, as told above; `toRead` is
 * what `librariesToRead` gave for them, when no store came since.
 */
async function waitsForReads(affected: Affected[], toRead?: Set<string>): Promise<boolean[]> {
	const waiting = toRead ?? (await librariesToRead(affected));
	const enabled = enabledLibraryIds();
	const elsewhere = await Promise.all(affected.map(({ missing }) => mayTurnUpElsewhere(missing, enabled)));
	return affected.map((entry, i) => elsewhere[i] || librariesOf(entry).some((id) => waiting.has(id)));
}

/**
 * Whether a library of the album's gone folders has listed folders, not the album's own, whose content is
 * not stored: one of them may be a gone folder renamed.
 */
async function mayBeRenamed({ missing, left }: Affected): Promise<boolean> {
	const libraryIds = [...new Set(missing.map((sourceId) => parseSourceId(sourceId).libraryId))];
	const unstored = (await Promise.all(libraryIds.map(listUnstoredFolderIds))).flat();
	return unstored.some((sourceId) => !left.includes(sourceId));
}

/** Deletes the albums none of whose folders is left, unless they still wait for a read; how many. */
export async function removeAlbumsWithoutFolders(): Promise<number> {
	return removeAbandoned((await affectedAlbums()).filter(({ left }) => left.length === 0));
}

/**
 * Whether every folder left of the album was read whole: one whose stored tracks are its fast read's may be
 * a gone folder renamed, whose whole read is to come and takes the gone folder's tracks.
 */
async function leftReadWhole({ left }: Affected): Promise<boolean> {
	const folders = await db.folders.bulkGet(left);
	return !folders.some(storedFast);
}

/**
 * What becomes of the gone folders of albums whose folders left hold tracks of them (their other discs):
 * they go, with their tracks, once every folder left was read whole and no read to come may be one of them
 * renamed; till then they stay. Of an album whose folders left hold none of its tracks (copies), nothing
 * is told.
 */
async function goneDiscs(
	affected: Affected[],
	toRead?: Set<string>
): Promise<('drop' | 'keep' | undefined)[]> {
	const parts = await Promise.all(affected.map(partsLeft));
	const whole = await Promise.all(affected.map(leftReadWhole));
	const waits = await waitsForReads(affected, toRead);
	return affected.map((_, i) => (!parts[i] ? undefined : whole[i] && !waits[i] ? 'drop' : 'keep'));
}

/** The gone disc folders that go now, as `goneDiscs` tells, with their tracks; of how many albums. */
export async function dropGoneDiscs(): Promise<number> {
	const affected = (await affectedAlbums()).filter(({ left }) => left.length > 0);
	const fates = await goneDiscs(affected);
	const dropped = affected.filter((_, i) => fates[i] === 'drop');
	for (const entry of dropped) await dropGone(entry);
	return dropped.length;
}

/**
 * Of the albums with several folders left, those none of which holds tracks of them (copies), marked for the
 * user to choose among them; how many. Marked, an album loses its gone folder's record, and the read of that
 * folder renamed only joins it as one more copy: it waits while the library may hold that folder renamed.
 */
async function markCopiesLeft(several: Affected[], parts: boolean[]): Promise<number> {
	const renamed = await Promise.all(several.map(mayBeRenamed));
	return countDone(
		several.filter((_, i) => !parts[i] && !renamed[i]),
		markForResolution
	);
}

/**
 * The albums left with copies that waited for the ingest's reads, marked once none of those to come may be
 * their gone folder renamed; how many.
 */
export async function markWaitingCopies(): Promise<number> {
	const several = (await affectedAlbums()).filter(({ left }) => left.length >= 2);
	return markCopiesLeft(several, await Promise.all(several.map(partsLeft)));
}

export async function reconcileMissingSources(): Promise<ReconcileResult> {
	const affected = await affectedAlbums();
	// Counted once, and again only after a store: deleting the albums with no folder left removes only the
	// records of their gone folders, which are not counted.
	let toRead = await librariesToRead(affected);
	const deleted = await removeAbandoned(
		affected.filter(({ left }) => left.length === 0),
		toRead
	);
	const rebuilds: Rebuild[] = [];
	// An album's other disc left keeps its gone folder, with its tracks, while a read to come may be the gone
	// folder renamed, whose read takes its place with what the user made of them.
	const singles = affected.filter(({ left }) => left.length === 1);
	const singleFates = await goneDiscs(singles, toRead);
	for (const [i, single] of singles.entries()) {
		rebuilds.push(await reingestAlbum(single, { keepGone: singleFates[i] === 'keep' }));
	}
	const several = affected.filter(({ left }) => left.length >= 2);
	// The stores of those reads may have stored a folder whose read had failed, or sent folders back to be read.
	if (singles.length > 0) toRead = await librariesToRead(several);
	const fates = await goneDiscs(several, toRead);
	for (const [i, entry] of several.entries()) if (fates[i] === 'drop') rebuilds.push(await dropGone(entry));
	const marked = await markCopiesLeft(
		several,
		fates.map((fate) => fate !== undefined)
	);
	const count = (outcome: Rebuild) => rebuilds.filter((rebuild) => rebuild === outcome).length;
	return { autoResolved: count('rebuilt'), deleted, manualRequired: marked + count('marked') };
}

/**
 * After reads of the library's new folders: once they are all read, and nothing stopped their reading, no
 * gone folder waits for the library any more. Then an album none of them took over has truly gone, and so
 * has a disc folder of an album none of them took the place of; how many of each.
 */
export async function settleReadLibrary(
	libraryId: string,
	{ stopped = false } = {}
): Promise<{ deleted: number; dropped: number }> {
	if (!stopped && (await countUnstoredFolders({ libraryId })) === 0) await noteLibraryRead(libraryId);
	const deleted = await removeAlbumsWithoutFolders();
	return { deleted, dropped: await dropGoneDiscs() };
}
