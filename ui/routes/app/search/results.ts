// What the search screen shows of the hits: the rows that can be played now and how many are hidden
// because their library is out of reach, and what it says when no row is left.
import { hasLibrary } from '$lib/db/library-registry.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { isLibraryUsable } from '$lib/platform/library-availability';
import type { TrackHit } from '$lib/search/fuzzy-search';

/** No paging: a search that needs more is a search to refine. */
export const maxRows = 20;

export type SearchRow = TrackHit & { index: number };

export interface SearchRows {
	rows: SearchRow[];
	hiddenCount: number;
}

/**
 * Each library is asked once per selection: a broad query has tens of thousands of hits in a few
 * libraries, and every availability question writes a log line. Until the album map is there, nothing
 * is known to be reachable.
 */
function reachability(albumLibraries: ReadonlyMap<string, string> | undefined): (hit: TrackHit) => boolean {
	const usable = new Map<string, boolean>();
	const isUsable = (libraryId: string) => {
		let answer = usable.get(libraryId);
		if (answer === undefined) {
			answer = hasLibrary(libraryId) && isLibraryUsable(libraryId);
			usable.set(libraryId, answer);
		}
		return answer;
	};
	return (hit) => {
		const libraryId = hit.albumId === undefined ? undefined : albumLibraries?.get(hit.albumId);
		return libraryId !== undefined && isUsable(libraryId);
	};
}

export function selectRows(
	hits: TrackHit[],
	albumLibraries: ReadonlyMap<string, string> | undefined
): SearchRows {
	const visible = ConnectivityState.override === 'online' ? hits : hits.filter(reachability(albumLibraries));
	return {
		rows: visible.slice(0, maxRows).map((hit, index) => ({ ...hit, index })),
		hiddenCount: hits.length - visible.length
	};
}

export type EmptyMessage = 'offline_mode' | 'global_offline' | 'unreachable' | 'nothing_found';

/** The text key of the search group that explains an empty result. */
export function emptyMessage(hiddenCount: number): EmptyMessage {
	if (hiddenCount === 0) return 'nothing_found';
	if (ConnectivityState.override === 'offline') return 'offline_mode';
	return ConnectivityState.isGlobalOffline ? 'global_offline' : 'unreachable';
}
