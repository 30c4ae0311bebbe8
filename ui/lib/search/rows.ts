// What the search screen shows of the hits: the rows that can be played now and how many are hidden
// because their library is out of reach, and what it says when no row is left.
import { hasLibrary } from '$lib/db/library-registry.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { isLibraryUsable } from '$lib/platform/library-availability';
import type { TrackHit, TrackHits } from './fuzzy-search';
import type { Where } from './ranking';

/** No paging: a search that needs more is a search to refine. */
export const maxRows = 20;

export type SearchRow = TrackHit & { index: number };

/** What the screen reads of a search: the hits are built for its rows only. */
export type SearchHits = Pick<TrackHits, 'length' | 'best'>;

export interface SearchRows {
	rows: SearchRow[];
	hiddenCount: number;
}

/**
 * The library of an album in the album map. One lookup per map: the index keeps what it answered for each
 * of its album ids as long as the lookup lives, so a broad query does not ask after thousands of albums
 * again.
 */
const lookups = new WeakMap<ReadonlyMap<string, string>, (albumId: unknown) => string | undefined>();

function libraryLookup(
	albumLibraries: ReadonlyMap<string, string>
): (albumId: unknown) => string | undefined {
	let lookup = lookups.get(albumLibraries);
	if (!lookup) {
		lookup = (albumId) => (typeof albumId === 'string' ? albumLibraries.get(albumId) : undefined);
		lookups.set(albumLibraries, lookup);
	}
	return lookup;
}

const noLibrary = () => undefined;

/**
 * Which hits are visible: those of an album of a usable library. Each library is asked once per
 * selection: a broad query has tens of thousands of hits in a few libraries, and every availability
 * question writes a log line. Until the album map is there, nothing is known to be reachable.
 */
function reachability(albumLibraries: ReadonlyMap<string, string> | undefined): Where<string | undefined> {
	return {
		field: 'albumId',
		groupOf: albumLibraries ? libraryLookup(albumLibraries) : noLibrary,
		keep: (libraryId) => libraryId !== undefined && hasLibrary(libraryId) && isLibraryUsable(libraryId)
	};
}

/** `hits` is absent for an empty query. */
export function selectRows(
	hits: SearchHits | undefined,
	albumLibraries: ReadonlyMap<string, string> | undefined
): SearchRows {
	if (!hits) return { rows: [], hiddenCount: 0 };
	// Forced online, every hit is visible.
	const visible =
		ConnectivityState.override === 'online'
			? hits.best(maxRows)
			: hits.best(maxRows, reachability(albumLibraries));
	return {
		rows: visible.hits.map((hit, index) => ({ ...hit, index })),
		hiddenCount: hits.length - visible.kept
	};
}

export type EmptyMessage = 'offline_mode' | 'global_offline' | 'unreachable' | 'nothing_found';

/** The text key of the search group that explains an empty result. */
export function emptyMessage(hiddenCount: number): EmptyMessage {
	if (hiddenCount === 0) return 'nothing_found';
	if (ConnectivityState.override === 'offline') return 'offline_mode';
	return ConnectivityState.isGlobalOffline ? 'global_offline' : 'unreachable';
}
