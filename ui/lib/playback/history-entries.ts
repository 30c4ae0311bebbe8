// Writing the play history: one entry per track play and renderer, capped at a number of rows.
import { db } from '$lib/db/database';
import type { PlaybackHistoryEntry } from '$lib/db/records';

export async function addHistoryEntry({
	trackId,
	albumId,
	rendererId,
	maxEntries = 20000
}: {
	trackId: string;
	albumId?: string;
	rendererId: string;
	maxEntries?: number;
}): Promise<number> {
	const id = await db.playbackHistory.add({
		trackId,
		albumId,
		rendererId,
		timestamp: Date.now(),
		playbackDuration: 0,
		playbackPercentage: 0
	} as PlaybackHistoryEntry);
	const excess = (await db.playbackHistory.count()) - maxEntries;
	if (excess > 0) await db.playbackHistory.bulkDelete(await db.playbackHistory.limit(excess).primaryKeys());
	return id as number;
}

export async function updateHistoryEntry({
	entryId,
	playbackDuration,
	playbackPercentage
}: {
	entryId: number;
	playbackDuration: number;
	playbackPercentage: number;
}): Promise<void> {
	await db.playbackHistory.update(entryId, { playbackDuration, playbackPercentage });
}

/** A play heard for less than the threshold does not count as heard. */
export async function dropHistoryEntryBelowThreshold({
	entryId,
	threshold
}: {
	entryId: number;
	threshold: number;
}): Promise<void> {
	const entry = await db.playbackHistory.get(entryId);
	if (entry && entry.playbackPercentage < threshold) await db.playbackHistory.delete(entryId);
}

export async function getLastHistoryEntry(rendererId: string): Promise<PlaybackHistoryEntry | undefined> {
	return db.playbackHistory.where('rendererId').equals(rendererId).last();
}
