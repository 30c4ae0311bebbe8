// Builds the track index again from the database: the tracks of every album that belongs to at least one
// enabled library. Each build from the database is kept as a snapshot, from which the next page load fills
// the index before it reads the database again.
import { listAlbums } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import type { TrackRecord } from '$lib/db/records';
import { listTrackPages, listTracks } from '$lib/db/tracks';
import { FuzzySearch, searchDocument, type SearchDocument } from './fuzzy-search';
import { loadSnapshot, saveSnapshot, snapshotStamp } from './snapshot';

/** The ids of the albums that belong to at least one enabled library. */
async function indexedAlbumIds(): Promise<Set<string>> {
	const enabled = new Set(enabledLibraryIds());
	const albums = await listAlbums();
	return new Set(
		albums.filter((album) => album.libraryIds.some((id) => enabled.has(id))).map((album) => album.albumId)
	);
}

async function indexedTracks(): Promise<TrackRecord[]> {
	const keptAlbums = await indexedAlbumIds();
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

const sameDocument = (a: SearchDocument, b: SearchDocument | undefined) =>
	JSON.stringify(a) === JSON.stringify(b);

/** Whole track records are read this many at a time and only their documents kept. */
const catchUpPage = 2000;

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
	void catchUpWithDatabase();
	return { tracks };
}

/**
 * Compares the database's documents with the index's, reading the tracks a page at a time. The index holds
 * them in the order of a rebuild, last key first; the pages come in key order, so the documents are
 * turned round before they are compared.
 */
async function catchUpWithDatabase(): Promise<void> {
	try {
		const generation = FuzzySearch.generation;
		const stamp = await snapshotStamp();
		const keptAlbums = await indexedAlbumIds();
		const documents: SearchDocument[] = [];
		for await (const page of listTrackPages(catchUpPage))
			for (const track of page) if (keptAlbums.has(track.albumId)) documents.push(searchDocument(track));
		documents.reverse();
		const indexed = FuzzySearch.documents()[Symbol.iterator]();
		if (documents.every((document) => sameDocument(document, indexed.next().value)) && indexed.next().done)
			return;
		if (await FuzzySearch.replaceAll(documents, generation)) keepSnapshot(stamp, documents);
	} catch (error) {
		console.warn('SEARCH | Index catch-up failed:', error);
	}
}
