// The home screen's random album picks: the pool they are drawn from and one refresh of the shown draw.
import { listAlbumsByTrackCount } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import type { AlbumRecord } from '$lib/db/records';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { getOfflineItemIds } from '$lib/playback/offline-marks.svelte';
import { pickSelection, type PickedSelection } from './selections';

export const RANDOM_ALBUM_SELECTION = 'random-album-selection';

/** Albums long enough to be worth a pick, short of the giant collections that would crowd the grid. */
export function randomAlbumPool(): Promise<AlbumRecord[]> {
	return listAlbumsByTrackCount([[6, 1000]]);
}

/** Only what can be played now: albums of an enabled library, and while offline only those kept here. */
async function playablePool(albums: AlbumRecord[]): Promise<AlbumRecord[]> {
	const enabled = new Set(enabledLibraryIds());
	const reachable = albums.filter((album) => album.libraryIds?.some((id) => enabled.has(id)));
	if (!ConnectivityState.isGlobalOffline) return reachable;
	const offline = await getOfflineItemIds({ type: 'album' });
	return reachable.filter((album) => offline.has(album.albumId));
}

export async function refreshRandomAlbums({
	selectionKey,
	pool,
	force
}: {
	selectionKey: string;
	pool: () => Promise<AlbumRecord[]>;
	force: boolean;
}): Promise<PickedSelection> {
	return pickSelection({
		key: selectionKey,
		pool: async () => playablePool(await pool()),
		force,
		maxElapsed: 60,
		setOf: 6
	});
}
