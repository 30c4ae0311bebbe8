// Builds the track index again from the database: the tracks of every album that belongs to at least one
// enabled library.
import { listAlbums } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import { listTracks } from '$lib/db/tracks';
import { FuzzySearch } from './fuzzy-search';

export async function rebuildSearchIndex(): Promise<{ tracks: number }> {
	FuzzySearch.clear();
	const enabled = new Set(enabledLibraryIds());
	const albums = await listAlbums();
	const keptAlbums = new Set(
		albums.filter((album) => album.libraryIds.some((id) => enabled.has(id))).map((album) => album.albumId)
	);
	const tracks = (await listTracks()).filter((track) => keptAlbums.has(track.albumId));
	console.debug('FuzzySearch loading tracks...', tracks.length);
	await FuzzySearch.addAll(tracks);
	return { tracks: FuzzySearch.size };
}
