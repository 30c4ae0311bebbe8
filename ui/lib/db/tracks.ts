// Reads and writes of the tracks table.
import { db } from './database';
import { libraryAlbums } from './library-albums';
import type { TrackRecord } from './records';

// Last key first. The table is read forward and turned round here: the engine fetches a forward read
// in bulk and a backward one record by record, which takes three times as long.
export async function listTracks(): Promise<TrackRecord[]> {
	return (await db.tracks.toArray()).reverse();
}

/**
 * The tracks in key order, `size` at a time: the reader holds one page of whole records at a time, never
 * the whole table.
 */
export async function* listTrackPages(size: number): AsyncGenerator<TrackRecord[]> {
	let last: string | undefined;
	for (;;) {
		const later = last === undefined ? db.tracks.toCollection() : db.tracks.where(':id').above(last);
		const page = await later.limit(size).toArray();
		if (page.length > 0) yield page;
		if (page.length < size) return;
		last = page[page.length - 1].trackId;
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
