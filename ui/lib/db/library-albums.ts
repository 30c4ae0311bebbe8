// The albums one library holds. The index over `libraryIds` keys whole lists, so this scans the table.
import { db } from './database';

export function libraryAlbums(libraryId: string) {
	return db.albums.filter((album) => album.libraryIds?.includes(libraryId) ?? false);
}

export function inLibrary(libraryId: string | undefined) {
	return (album: { libraryIds?: string[] }) =>
		libraryId === undefined || (album.libraryIds?.includes(libraryId) ?? false);
}
