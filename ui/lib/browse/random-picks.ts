// The home screen's random album picks: the pool they are drawn from and one refresh of the shown draw.
import { bulkGetAlbums, listAlbumIdsByTrackCount } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { getOfflineItemIds } from '$lib/playback/offline-marks.svelte';
import { pickSelection, type PickedSelection } from './selections';

export const RANDOM_ALBUM_SELECTION = 'random-album-selection';

/** Albums long enough to be worth a pick, short of the giant collections that would crowd the grid. */
export function randomAlbumPool(): Promise<string[]> {
	return listAlbumIdsByTrackCount(6, 1000);
}

/**
 * Only what can be played now: albums of an enabled library, and while offline only those kept here. Asked
 * about the few albums a draw looks at; the offline marks are read once, when the draw first asks.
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
				album?.libraryIds?.some((id) => enabled.has(id)) === true &&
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
