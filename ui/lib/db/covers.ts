// What is known of each album's cover image: the file names in the covers folder, or that none exists.
import { db } from './database';
import type { CoverRecord } from './records';

export function getCover(albumId: string): Promise<CoverRecord | undefined> {
	return db.covers.get(albumId);
}

function putCover(albumId: string, paths: string[], status: CoverRecord['status']): Promise<string> {
	const now = new Date().toISOString();
	return db.covers.put({ albumId, paths, status, coverCheckedAt: now, updatedAt: now });
}

export function markCoverAvailable(albumId: string, paths: string[]): Promise<string> {
	return putCover(albumId, paths, 'available');
}

export function markCoverMissing(albumId: string): Promise<string> {
	return putCover(albumId, [], 'missing');
}

export function deleteCover(albumId: string): Promise<void> {
	return db.covers.delete(albumId);
}

export function countCovers(): Promise<number> {
	return db.covers.count();
}
