// Builds the track index again from the database: the tracks of every album that belongs to at least one
// enabled library. Each build from the database is kept as a snapshot, from which the next page load fills
// the index before it reads the database again.
import { listAlbumIdsInLibraries } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import type { TrackRecord } from '$lib/db/records';
import { listTrackPages, listTrackPagesLatestFirst } from '$lib/db/tracks';
import { FuzzySearch } from './fuzzy-search';
import { loadSnapshot, saveSnapshot, snapshotStamp, type SnapshotStamp } from './snapshot';

/** The ids of the albums that belong to at least one enabled library. */
function indexedAlbumIds(): Promise<Set<string>> {
	return listAlbumIdsInLibraries(enabledLibraryIds());
}

/** Whole track records are read this many at a time to build the index. */
const rebuildPage = 2000;

/** The tracks of the indexed albums, last key first, a page at a time. */
async function* indexedTrackPages(): AsyncGenerator<TrackRecord[]> {
	const keptAlbums = await indexedAlbumIds();
	for await (const page of listTrackPagesLatestFirst(rebuildPage))
		yield page.filter((track) => keptAlbums.has(track.albumId));
}

/**
 * The snapshot waits this long after its build. A build leaves the records it read for the engine to give
 * back, which it does within a second or two once the page stops allocating, later under load; taking the
 * image at once stacked its copies of the index on top of them: a first start on 100,000 tracks peaked
 * 50 MB higher.
 */
export const snapshotDelayMs = 3000;

/**
 * Keeps the index that the build begun in `generation` made, unless a rebuild has begun since. The image is
 * taken and written a while later, once the page has been told that the index is ready: the snapshot is
 * only a head start for the next load, and failing to keep one costs that load its speed only.
 */
function keepSnapshot(stamp: SnapshotStamp, generation: number): void {
	setTimeout(() => {
		if (FuzzySearch.generation !== generation) return;
		saveSnapshot(stamp, FuzzySearch.image()).catch((error) =>
			console.debug('SEARCH | Snapshot not kept:', error)
		);
	}, snapshotDelayMs);
}

export async function rebuildSearchIndex(): Promise<{ tracks: number }> {
	FuzzySearch.clear();
	const generation = FuzzySearch.generation;
	const stamp = await snapshotStamp();
	let tracks = 0;
	for await (const page of indexedTrackPages()) {
		await FuzzySearch.addAll(page);
		tracks += page.length;
	}
	FuzzySearch.compact();
	console.debug('FuzzySearch loading tracks...', tracks);
	keepSnapshot(stamp, generation);
	return { tracks: FuzzySearch.size };
}

/** Whole track records are read this many at a time and compared with the index. */
const catchUpPage = 250;
// The engine gives back what a page's records took in its own time, not when the next page is read: read
// back to back, the pages of a large library piled up to more than the whole index in the web process.
const catchUpPauseMs = 10;

/**
 * The page load's fill of the index: from the snapshot of the last build when it was taken with the same
 * libraries and numbers of albums and tracks, else by a rebuild. After a fill from the snapshot, the tracks
 * are read from the database in the background, and the index is replaced when they differ from it.
 */
export async function loadSearchIndex(): Promise<{ tracks: number }> {
	const generation = FuzzySearch.generation;
	const snapshot = await loadSnapshot(snapshotStamp()).catch(() => undefined);
	if (!snapshot) return rebuildSearchIndex();
	if (FuzzySearch.restore(snapshot, generation)) void catchUpWithDatabase(generation);
	return { tracks: FuzzySearch.size };
}

/** Whether the database holds the documents of the index, in the index's order. */
async function indexHoldsDatabase(keptAlbums: Set<string>): Promise<boolean> {
	// The index holds them in the order of a rebuild, last key first; the pages come in key order.
	const indexed = FuzzySearch.latestFirst();
	for await (const page of listTrackPages(catchUpPage)) {
		for (const track of page) {
			if (!keptAlbums.has(track.albumId)) continue;
			const next = indexed.next();
			if (next.done || !FuzzySearch.indexedAs(next.value, track)) return false;
		}
		await new Promise((resolve) => setTimeout(resolve, catchUpPauseMs));
	}
	return indexed.next().done === true;
}

/**
 * Compares the database's documents with the index's, reading the tracks a page at a time and keeping none
 * of them; when they differ, reads them again to build the index beside the current one.
 */
async function catchUpWithDatabase(generation: number): Promise<void> {
	try {
		const stamp = await snapshotStamp();
		if (await indexHoldsDatabase(await indexedAlbumIds())) return;
		if (await FuzzySearch.replaceAll(indexedTrackPages(), generation)) keepSnapshot(stamp, generation);
	} catch (error) {
		console.warn('SEARCH | Index catch-up failed:', error);
	}
}
