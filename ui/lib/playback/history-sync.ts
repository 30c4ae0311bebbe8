// One pass of the play-history sampling: opens an entry when a new track is heard on the selected renderer,
// keeps its figures current while it plays, and throws a play away that was heard too briefly.
import { FeatureSettings } from '$lib/platform/features.svelte';
import { parseHms } from '$lib/utils/time';
import {
	addHistoryEntry,
	dropHistoryEntryBelowThreshold,
	getLastHistoryEntry,
	updateHistoryEntry
} from './history-entries';
import { PlayerState, getCurrentQueueEntry, isPlaying } from './player.svelte';
import { getSelectedRenderer } from './renderers.svelte';

export function playedPercentage(relTime: number, duration: number): number {
	return duration > 0 ? Math.min(100, Math.round((relTime / duration) * 100)) : 0;
}

export async function syncPlaybackHistory(): Promise<void> {
	const entry = getCurrentQueueEntry();
	if (!entry) return;
	const settings = FeatureSettings.playbackHistory;
	if (settings?.enabled !== true || !isPlaying()) return;
	const rendererId = getSelectedRenderer().id;
	const relTime = parseHms(PlayerState.RelTime);
	const duration = entry.duration ? entry.duration : parseHms(PlayerState.TrackDuration);
	const { threshold, maxEntries } = settings;
	const next = { trackId: entry.trackId, albumId: entry.albumId, rendererId, maxEntries };
	const last = await getLastHistoryEntry(rendererId);
	if (!last) {
		await addHistoryEntry(next);
	} else if (last.trackId === entry.trackId) {
		await updateHistoryEntry({
			entryId: last.id!,
			playbackDuration: relTime,
			playbackPercentage: playedPercentage(relTime, duration)
		});
	} else {
		await dropHistoryEntryBelowThreshold({ entryId: last.id!, threshold });
		await addHistoryEntry(next);
	}
}
