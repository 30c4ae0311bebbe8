// Builds the track index again from the database: the tracks of every album that belongs to at least one
// enabled library. Each build from the database is kept as a snapshot, from which the next page load fills
// the index before it reads the database again.
import { listAlbums } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import type { TrackRecord } from '$lib/db/records';
import { listTracks } from '$lib/db/tracks';
import { FuzzySearch, searchDocument, type SearchDocument } from './fuzzy-search';
import { loadSnapshot, saveSnapshot, snapshotStamp } from './snapshot';

async function indexedTracks(): Promise<TrackRecord[]> {
	const enabled = new Set(enabledLibraryIds());
	const albums = await listAlbums();
	const keptAlbums = new Set(
		albums.filter((album) => album.libraryIds.some((id) => enabled.has(id))).map((album) => album.albumId)
	);
	return (await listTracks()).filter((track) => keptAlbums.has(track.albumId));
}

// The snapshot is only a head start for the next load: failing to keep one costs that load its speed only.
function keepSnapshot(stamp: Awaited<ReturnType<typeof snapshotStamp>>, documents: SearchDocument[]): void {
	saveSnapshot(stamp, documents).catch((error) => console.debug('SEARCH | Snapshot not kept:', error));
}

export async function rebuildSearchIndex(): Promise<{ tracks: number }> {
	FuzzySearch.clear();
	const stamp = await snapshotStamp();
	const tracks = await indexedTracks();
	console.debug('FuzzySearch loading tracks...', tracks.length);
	await FuzzySearch.addAll(tracks);
	keepSnapshot(stamp, tracks.map(searchDocument));
	return { tracks: FuzzySearch.size };
}

const sameDocuments = (a: SearchDocument[], b: SearchDocument[]) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The page load's fill of the index: from the snapshot of the last build when it was taken with the same
 * libraries and numbers of albums and tracks, else by a rebuild. After a fill from the snapshot, the tracks
 * are read from the database in the background, and the index is replaced when they differ from it.
 */
export async function loadSearchIndex(): Promise<{ tracks: number }> {
	const snapshot = await loadSnapshot(snapshotStamp()).catch(() => undefined);
	if (!snapshot) return rebuildSearchIndex();
	await FuzzySearch.replaceAll(snapshot);
	const tracks = FuzzySearch.size;
	void catchUpWithDatabase(snapshot);
	return { tracks };
}

async function catchUpWithDatabase(snapshot: SearchDocument[]): Promise<void> {
	try {
		const generation = FuzzySearch.generation;
		const stamp = await snapshotStamp();
		const documents = (await indexedTracks()).map(searchDocument);
		if (sameDocuments(documents, snapshot)) return;
		if (await FuzzySearch.replaceAll(documents, generation)) keepSnapshot(stamp, documents);
	} catch (error) {
		console.warn('SEARCH | Index catch-up failed:', error);
	}
}
