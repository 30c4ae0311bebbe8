// The stored albums that a folder's read takes the place of besides a stored album of its own id: the album
// the folder was last stored as, when the read gives another id (its album tag was corrected), and an album
// of the read's id none of whose folders is left (its folder was renamed or moved, or a media server
// renumbered it). Each leaves the store before the read is written, and hands on what a rewrite keeps, so
// that the user's match and the album's date are not lost with it.
import { db, distinct } from '$lib/db/database';
import { FolderState, type AlbumRecord, type FolderRecord } from '$lib/db/records';
import { deleteAlbumTracks } from '$lib/db/tracks';
import { parseSourceId } from './source-id';

interface Read {
	sourceId: string;
	libraryId: string;
	album: { albumId: string };
}

async function removeAlbum(albumId: string): Promise<void> {
	await deleteAlbumTracks(albumId);
	await db.albums.delete(albumId);
}

/** An album that holds other folders only loses this one; the first folder left becomes its primary. */
async function releaseFolder(album: AlbumRecord, { sourceId, libraryId }: Read): Promise<void> {
	const sourceIds = album.sourceIds.filter((id) => id !== sourceId);
	if (sourceIds.length === 0) return removeAlbum(album.albumId);
	const libraries = new Set(sourceIds.map((id) => parseSourceId(id).libraryId));
	const changes: Partial<AlbumRecord> = {
		sourceIds,
		libraryIds: (album.libraryIds ?? []).filter((id) => id !== libraryId || libraries.has(id))
	};
	if (album.sourceId === sourceId) {
		changes.sourceId = sourceIds[0];
		changes.libraryId = parseSourceId(sourceIds[0]).libraryId;
	}
	await db.albums.update(album.albumId, changes);
}

/** The id of the album the folder was stored as, when the read gives another. */
function formerAlbumId(read: Read, folder: FolderRecord | undefined): string | undefined {
	const albumId = folder?.albumId;
	return albumId && albumId !== read.album.albumId ? albumId : undefined;
}

/** A stored album of the read's id that lacks the read's folder, which may be its folder moved. */
function mayHaveMoved(read: Read, stored: AlbumRecord | undefined): stored is AlbumRecord {
	const sources = stored?.sourceIds ?? [];
	return sources.length > 0 && !sources.includes(read.sourceId);
}

/**
 * Takes out of the store, for each read in order, the album it replaces, and hands those albums back (none
 * where a read replaces nothing). A caller's own transaction over the albums, tracks and folders takes this
 * one in, which also keeps the caller's transaction alive across it. The folders it needs are read at once,
 * and only reads that replace an album cost more.
 */
export async function takeReplacedAlbums(
	reads: Read[],
	stored: (AlbumRecord | undefined)[]
): Promise<(AlbumRecord | undefined)[]> {
	const moving = reads.flatMap((read, i) => (mayHaveMoved(read, stored[i]) ? stored[i]!.sourceIds : []));
	const keys = distinct([...reads.map((read) => read.sourceId), ...moving]);
	const folders = new Map((await db.folders.bulkGet(keys)).map((folder, i) => [keys[i], folder]));
	const missing = (sourceId: string) => folders.get(sourceId)?.state === FolderState.missing;
	const replaced: (AlbumRecord | undefined)[] = reads.map(() => undefined);
	const taken = new Set<string>();
	for (const [i, read] of reads.entries()) {
		const candidate = stored[i];
		if (
			mayHaveMoved(read, candidate) &&
			!taken.has(candidate.albumId) &&
			candidate.sourceIds.every(missing)
		) {
			await removeAlbum(candidate.albumId);
			await db.folders.bulkDelete(candidate.sourceIds);
			taken.add(candidate.albumId);
			replaced[i] = candidate;
			continue;
		}
		const formerId = formerAlbumId(read, folders.get(read.sourceId));
		if (!formerId) continue;
		// Looked up afresh: a read before this one may have changed it.
		const former = await db.albums.get(formerId);
		if (!former?.sourceIds?.includes(read.sourceId)) continue;
		await releaseFolder(former, read);
		replaced[i] = former;
	}
	return replaced;
}
