// The listen-later screen's reads: the tracks saved for later in playlist order, and where each album lives.
import { listAlbums } from '$lib/db/albums';
import { LISTEN_LATER_ID, listPlaylistTracks } from '$lib/db/playlists';
import type { TrackRecord } from '$lib/db/records';
import { getTrack } from '$lib/db/tracks';
import type { Indexed } from './indexed';

/** Each track keeps its entry's place as `index`, so rows of deleted tracks leave gaps, not shifts. */
export async function listListenLaterTracks(): Promise<Indexed<TrackRecord>[]> {
	const entries = await listPlaylistTracks(LISTEN_LATER_ID);
	const tracks = await Promise.all(entries.map((entry) => getTrack(entry.trackId)));
	return tracks.flatMap((track, index) => (track ? [{ ...track, index }] : []));
}

/** Every album's primary library, by album id. */
export async function albumLibraries(): Promise<Map<string, string>> {
	return new Map((await listAlbums()).map((album) => [album.albumId, album.libraryId]));
}
