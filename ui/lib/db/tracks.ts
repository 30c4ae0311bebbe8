// Reads and writes of the tracks table.
import { Dexie } from 'dexie';
import { db } from './database';
import { keyPages } from './key-pages';
import { libraryAlbums } from './library-albums';
import type { TrackRecord } from './records';

/** The tracks in key order, `size` at a time. */
export function listTrackPages(size: number): AsyncGenerator<TrackRecord[]> {
	return keyPages(db.tracks, size, (track) => track.trackId);
}

/**
 * The tracks last key first, `size` at a time. The keys are read first, and each page is read forward
 * between two of them and turned round: the engine fetches a forward read in bulk and a backward one
 * record by record, which takes three times as long. The pages' ranges meet end to end, so a track
 * written during the read is in one page or none.
 */
export async function* listTrackPagesLatestFirst(size: number): AsyncGenerator<TrackRecord[]> {
	const keys = (await db.tracks.toCollection().primaryKeys()) as string[];
	// Above the key before the page's first, up to its last; the outer pages are open at their far ends.
	const readPage = (end: number) => {
		const start = Math.max(0, end - size);
		const after = start > 0 ? keys[start - 1] : Dexie.minKey;
		const upTo = end < keys.length ? keys[end - 1] : Dexie.maxKey;
		return db.tracks.where(':id').between(after, upTo, false, true).toArray();
	};
	// The next page is read while the caller works on this one.
	let next = keys.length > 0 ? readPage(keys.length) : undefined;
	for (let end = keys.length; next; end -= size) {
		const page = await next;
		next = end - size > 0 ? readPage(end - size) : undefined;
		if (page.length > 0) yield page.reverse();
	}
}

export function getTrack(trackId: string): Promise<TrackRecord | undefined> {
	return db.tracks.get(trackId);
}

function positionNumber(position: TrackRecord['track'] | undefined): number {
	return Number.parseInt(String(position?.no), 10);
}

/**
 * Disc, then track, both as numbers; a side that cannot be read as a number leaves that comparison to
 * the next one, and the sort's stability keeps the tag-less tracks in their stored order.
 */
export function compareTrackOrder(a: TrackRecord, b: TrackRecord): number {
	const [discA, discB] = [positionNumber(a.disk), positionNumber(b.disk)];
	if (!Number.isNaN(discA) && !Number.isNaN(discB) && discA !== discB) return discA - discB;
	const [trackA, trackB] = [positionNumber(a.track), positionNumber(b.track)];
	if (!Number.isNaN(trackA) && !Number.isNaN(trackB)) return trackA - trackB;
	return 0;
}

export async function listAlbumTracks({ albumId }: { albumId: string }): Promise<TrackRecord[]> {
	const tracks = await db.tracks.where('albumId').equals(albumId).toArray();
	return tracks.sort(compareTrackOrder);
}

export function countTracks(): Promise<number> {
	return db.tracks.count();
}

export async function countLibraryTracks(libraryId: string): Promise<number> {
	const albumIds = await libraryAlbums(libraryId).primaryKeys();
	if (albumIds.length === 0) return 0;
	return db.tracks.where('albumId').anyOf(albumIds).count();
}

export function updateTrack(trackId: string, changes: Partial<TrackRecord>): Promise<number> {
	return db.tracks.update(trackId, changes);
}

export async function deleteAlbumTracks(albumId: string): Promise<void> {
	await db.tracks.where('albumId').equals(albumId).delete();
}
