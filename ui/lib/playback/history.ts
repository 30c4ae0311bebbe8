// Reading the play history back: pages of entries, newest first, and per-album play figures.
import { db } from '$lib/db/database';
import type { PlaybackHistoryEntry } from '$lib/db/records';
import { reduceAsync } from '$lib/platform/flow';

export async function getHistoryPage({
	page = 1,
	limit = 50
}: { page?: number; limit?: number } = {}): Promise<PlaybackHistoryEntry[]> {
	return db.playbackHistory
		.reverse()
		.offset((page - 1) * limit)
		.limit(limit)
		.toArray();
}

export interface AlbumPlayStats {
	albumId: string;
	playCount: number;
	lastPlayedAt: number;
	totalDuration: number;
}

/** Folds the newest `limit` entries; albums come newest-played first, ties in the order first met. */
export async function listAlbumPlayStats({ limit = 500 }: { limit?: number } = {}): Promise<
	AlbumPlayStats[]
> {
	const entries = await db.playbackHistory.reverse().limit(limit).toArray();
	const { value } = await reduceAsync(
		entries,
		(stats, entry) => {
			if (!entry.albumId) return stats;
			const row = stats.get(entry.albumId) ?? {
				albumId: entry.albumId,
				playCount: 0,
				lastPlayedAt: 0,
				totalDuration: 0
			};
			stats.set(entry.albumId, {
				...row,
				playCount: row.playCount + 1,
				lastPlayedAt: Math.max(row.lastPlayedAt, entry.timestamp),
				totalDuration: row.totalDuration + (entry.playbackDuration ?? 0)
			});
			return stats;
		},
		new Map<string, AlbumPlayStats>(),
		{ storePartialResults: false }
	);
	return [...value.values()].sort((a, b) => b.lastPlayedAt - a.lastPlayedAt);
}
