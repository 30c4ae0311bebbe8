// Reads of the artists table and of the albums that belong to an artist.
import { db } from './database';
import { libraryAlbums } from './library-albums';
import type { AlbumRecord, ArtistRecord } from './records';

export function countArtists(): Promise<number> {
	return db.artists.count();
}

/** Albums without a year come last. */
function byYear(a: AlbumRecord, b: AlbumRecord): number {
	return (a.year ?? Infinity) - (b.year ?? Infinity) || 0;
}

export async function getArtistWithAlbums(
	artistId: string
): Promise<{ artist: ArtistRecord | undefined; albums: AlbumRecord[] }> {
	const [artist, albums] = await Promise.all([
		db.artists.get(artistId),
		db.albums.where('artistId').equals(artistId).toArray()
	]);
	return { artist, albums: albums.sort(byYear) };
}

export async function countLibraryAlbumArtists(libraryId: string): Promise<number> {
	const albums = await libraryAlbums(libraryId).toArray();
	return new Set(albums.map((album) => album.artistId).filter(Boolean)).size;
}
