// The short lists of the browse start screen: latest listened albums, recent tracks and liked albums.
import { getAlbum } from '$lib/db/albums';
import { loadLikedAlbums } from '$lib/db/likes';
import type { AlbumRecord, TrackRecord } from '$lib/db/records';
import { getTrack } from '$lib/db/tracks';
import { BatchStrategy, mapAsync, type BatchItemError } from '$lib/platform/flow';
import { getHistoryPage, listAlbumPlayStats } from '$lib/playback/history';
import { numberFrom, type Indexed } from './indexed';

export async function listLatestListenedAlbums(count = 6): Promise<Indexed<AlbumRecord>[]> {
	const stats = await listAlbumPlayStats({ limit: 100 });
	const albums = await Promise.all(stats.map((row) => getAlbum(row.albumId)));
	const existing = albums.filter((album): album is AlbumRecord => album !== undefined);
	return numberFrom(0, existing.slice(0, count));
}

export type RecentTrack =
	| { trackId: string; missing: true; index: number; historyTimestamp: number }
	| (TrackRecord & { libraryId: string; index: number; historyTimestamp: number });

export async function listRecentTracks(count = 20): Promise<RecentTrack[]> {
	const entries = await getHistoryPage({ limit: 1000 });
	const seen = new Set<string>();
	// Entries come newest first, so the first of each track is its newest play.
	const newestPlays = entries
		.filter((entry) => !seen.has(entry.trackId) && seen.add(entry.trackId))
		.slice(0, count);
	const { results, failure } = await mapAsync(
		newestPlays,
		async (entry, index): Promise<RecentTrack> => {
			const historyTimestamp = entry.timestamp;
			const track = await getTrack(entry.trackId);
			if (!track) return { trackId: entry.trackId, missing: true, index, historyTimestamp };
			const album = await getAlbum(track.albumId);
			if (!album) throw new Error(`Album not found: ${track.albumId}`);
			return { ...track, libraryId: album.libraryId, index, historyTimestamp };
		},
		{ strategy: BatchStrategy.failFast }
	);
	if (failure) throw (failure as BatchItemError).error;
	return results;
}

export async function listLikedAlbums(): Promise<Indexed<AlbumRecord>[]> {
	return numberFrom(0, (await loadLikedAlbums()).reverse());
}
