// Albums that wait for the user to choose which of their folders they are read from.
import { db } from '$lib/db/database';

export const ResolutionStatus = Object.freeze({
	MANUAL_RESOLUTION_NEEDED: 'manual-resolution-needed'
} as const);
export type ResolutionStatus = (typeof ResolutionStatus)[keyof typeof ResolutionStatus];

export function queryAlbumsWithResolutionStatus() {
	return db.albums.filter((album) => Boolean(album.resolutionStatus));
}

/** Without a libraryId, the albums of every library. */
export function countAlbumsByResolutionStatus(status: ResolutionStatus, libraryId?: string): Promise<number> {
	return db.albums
		.filter(
			(album) =>
				album.resolutionStatus === status &&
				(libraryId === undefined || (album.libraryIds?.includes(libraryId) ?? false))
		)
		.count();
}
