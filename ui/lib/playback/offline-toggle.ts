// The state of an album's offline button, and what a press does in each state.
import type { TrackRecord } from '$lib/db/records';
import { AnalyticsClient } from '$lib/platform/analytics';
import { ask } from '$lib/platform/native/dialog';
import { DownloadQueue, enqueueAlbumDownload, removeOfflineTracks } from './downloads.svelte';
import { unmarkOffline } from './offline-marks.svelte';

export type OfflineToggleState = 'active' | 'queue' | 'yes' | 'no';

export function offlineToggleState(albumId: string, marked: boolean): OfflineToggleState {
	const queued = DownloadQueue.find((item) => item.albumId === albumId);
	if (queued && queued.progress > 0 && queued.progress < 100) return 'active';
	if (queued) return 'queue';
	return marked ? 'yes' : 'no';
}

/** The album's copies go only after the user said yes; the album's mark goes whatever the tracks did. */
export async function removeAlbumOffline(albumId: string, tracks: TrackRecord[]): Promise<boolean> {
	const confirmed = await ask('Do you really want to remove offline data?', {
		title: 'Halvix',
		kind: 'warning'
	});
	if (!confirmed) return false;
	await removeOfflineTracks(tracks);
	await unmarkOffline({ itemId: albumId, type: 'album' });
	return true;
}

/** A queued download cannot be cancelled: presses in "queue" and "active" do nothing. */
export async function pressOfflineToggle(
	state: OfflineToggleState,
	albumId: string,
	tracks: TrackRecord[]
): Promise<void> {
	if (state === 'no') {
		void AnalyticsClient.captureEvent('album_download_started', { tracks_count: tracks.length });
		await enqueueAlbumDownload(albumId, tracks);
	} else if (state === 'yes') {
		await removeAlbumOffline(albumId, tracks);
	}
}
