// The home screen's random album picks: the pool they are drawn from and one refresh of the shown draw.
import {
	bulkGetAlbums,
	countAlbums,
	countAlbumsByTrackCount,
	listAlbumIds,
	listAlbumIdsByTrackCount
} from '$lib/db/albums';
import type { AlbumRecord } from '$lib/db/records';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { getOfflineItemIds } from '$lib/playback/offline-marks.svelte';
import { pickSelection, type PickedSelection } from './selections';

export const RANDOM_ALBUM_SELECTION = 'random-album-selection';

/** Albums long enough to be worth a pick, short of the giant collections that would crowd the grid. */
const shortest = 6;
const longest = 999;
const inPool = (album: AlbumRecord): boolean => album.tracks >= shortest && album.tracks <= longest;

/**
 * The pool's ids, or every album's while most albums are in the pool: a draw asks the length of the few
 * albums it looks at anyway, and a large library's keys read through the track-count index took half a
 * second where the table's own took a twentieth. Most albums short or long, a draw would ask about too many
 * to find six, and the index is read.
 */
export async function randomAlbumPool(): Promise<string[]> {
	const [pooled, all] = await Promise.all([countAlbumsByTrackCount(shortest, longest + 1), countAlbums()]);
	return pooled * 2 >= all ? listAlbumIds() : listAlbumIdsByTrackCount(shortest, longest + 1);
}

/**
 * Only pool albums that can be played now: of an enabled library, and while offline only those kept here.
 * Asked about the few albums a draw looks at; the offline marks are read once, when the draw first asks.
 */
function playableAlbums(): (albumIds: string[]) => Promise<boolean[]> {
	const enabled = new Set(enabledLibraryIds());
	let offline: Promise<Set<string> | undefined> | undefined;
	return async (albumIds) => {
		offline ??= ConnectivityState.isGlobalOffline
			? getOfflineItemIds({ type: 'album' })
			: Promise.resolve(undefined);
		const [albums, kept] = await Promise.all([bulkGetAlbums(albumIds), offline]);
		return albums.map(
			(album) =>
				album !== undefined &&
				inPool(album) &&
				album.libraryIds?.some((id) => enabled.has(id)) === true &&
				(kept === undefined || kept.has(album.albumId))
		);
	};
}

export async function refreshRandomAlbums({
	selectionKey,
	pool,
	force
}: {
	selectionKey: string;
	pool: () => Promise<string[]>;
	force: boolean;
}): Promise<PickedSelection> {
	return pickSelection({
		key: selectionKey,
		pool,
		playable: playableAlbums(),
		force,
		maxElapsed: 60,
		setOf: 6
	});
}
