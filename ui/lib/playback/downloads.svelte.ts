// Albums kept on the device: the queue of album downloads, worked one album at a time in the order asked for
// and kept across restarts, and the removal of an album's copies.
import { resolveItemRecord, type ResolvedItem } from '$lib/db/albums';
import { downloadTrackFile, removeTrackFile, trackFileExists } from '$lib/db/app-files';
import { trackFileName } from '$lib/db/file-names';
import { createLiveQuery, type LiveQueryState } from '$lib/db/live-query.svelte';
import type { TrackRecord } from '$lib/db/records';
import { updateTrack } from '$lib/db/tracks';
import { AnalyticsClient } from '$lib/platform/analytics';
import { mapAsync } from '$lib/platform/flow';
import { deferredSave } from '$lib/utils/deferred-save';
import { readJson, writeJson } from './adapter-storage';
import { resolveTrackHref } from './href-resolver';
import { isOffline, markOffline, unmarkOffline } from './offline-marks.svelte';

export interface DownloadQueueItem {
	albumId: string;
	tracks: TrackRecord[];
	progress: number;
}

type TrackStatus = 'skipped' | 'downloaded' | 'failed';

const DOWNLOADS_KEY = 'downloadQueue';
const saveDelayMs = 500;

function storedDownloads(): DownloadQueueItem[] {
	const stored = readJson(DOWNLOADS_KEY);
	if (!Array.isArray(stored)) return [];
	return stored
		.filter((item) => typeof item?.albumId === 'string' && Array.isArray(item.tracks))
		.map(({ albumId, tracks }) => ({ albumId, tracks, progress: 0 }));
}

export const DownloadQueue: DownloadQueueItem[] = $state(storedDownloads());

const worker = $state({ busy: false });

export function isDownloading(): boolean {
	return worker.busy;
}

const saving = deferredSave(
	() =>
		writeJson(
			DOWNLOADS_KEY,
			DownloadQueue.map(({ albumId, tracks }) => $state.snapshot({ albumId, tracks }))
		),
	saveDelayMs
);
const scheduleSave = saving.schedule;

/**
 * A complete copy is known by its file and its mark; nothing is fetched for it. A check that fails counts
 * the track failed: the album must not be marked without it.
 */
async function downloadTrack(track: TrackRecord): Promise<TrackStatus> {
	try {
		if ((await trackFileExists(track.trackId)) && (await isOffline({ itemId: track.trackId })))
			return 'skipped';
		const { href: url } = await resolveTrackHref(track);
		console.info('DOWNLOAD TRACK | START |', { title: track.title, url });
		await downloadTrackFile({ url, filename: trackFileName(track.trackId) });
		console.info('DOWNLOAD TRACK | STORED |', { title: track.title, url });
		await markOffline({ itemId: track.trackId, type: 'track' });
		return 'downloaded';
	} catch (error) {
		console.error(`DOWNLOAD ALBUM | TRACK FAILED | ${track.title} (${track.trackId})`, error);
		return 'failed';
	}
}

async function downloadAlbum(item: DownloadQueueItem): Promise<void> {
	const counters = { total: item.tracks.length, downloaded: 0, skipped: 0, failed: 0 };
	await mapAsync(item.tracks, async (track) => {
		counters[await downloadTrack(track)] += 1;
		const handled = counters.downloaded + counters.skipped + counters.failed;
		item.progress = Math.round((handled / counters.total) * 100);
		return track.trackId;
	});
	if (counters.failed > 0 || counters.skipped > 0) console.warn('DOWNLOAD ALBUM | INCOMPLETE |', counters);
	void AnalyticsClient.captureEvent('album_download_completed', counters);
	// An empty change still touches the rows, so the live queries over the album's tracks show the marks.
	await Promise.all(item.tracks.map((track) => updateTrack(track.trackId, {})));
	// Tracks that were already complete count as present: only a failure keeps the album unmarked.
	if (counters.failed === 0) await markOffline({ itemId: item.albumId, type: 'album' });
}

async function workQueue(): Promise<void> {
	while (!worker.busy && DownloadQueue.length > 0) {
		worker.busy = true;
		const head = DownloadQueue[0];
		try {
			await downloadAlbum(head);
		} catch (error) {
			console.error('DOWNLOAD QUEUE | FAILED |', { albumId: head.albumId, error });
		}
		DownloadQueue.shift();
		scheduleSave();
		worker.busy = false;
	}
}

export async function enqueueAlbumDownload(albumId: string, tracks: TrackRecord[]): Promise<void> {
	if (DownloadQueue.some((item) => item.albumId === albumId)) return;
	DownloadQueue.push({ albumId, tracks, progress: 0 });
	scheduleSave();
	await workQueue();
}

export function getDownloadProgress(albumId: string): number {
	const item = DownloadQueue.find((queued) => queued.albumId === albumId);
	if (!item) throw new Error(`Album ${albumId} not in download queue`);
	return item.progress;
}

/** An album cut off by the last exit starts again from its first track; complete tracks are skipped. */
export async function resumeDownloads(): Promise<void> {
	if (worker.busy || DownloadQueue.length === 0) return;
	for (const item of DownloadQueue) item.progress = 0;
	await workQueue();
}

export interface RemovalResult {
	removed: number;
	failed: number;
	results: { trackId: string; offline: 'yes' | 'no' }[];
}

export async function removeOfflineTracks(tracks: { trackId: string }[]): Promise<RemovalResult> {
	const outcome: RemovalResult = { removed: 0, failed: 0, results: [] };
	for (const { trackId } of tracks) {
		try {
			await removeTrackFile(trackId);
			await unmarkOffline({ itemId: trackId, type: 'track' });
			outcome.removed += 1;
			outcome.results.push({ trackId, offline: 'no' });
		} catch (error) {
			console.warn(`REMOVE TRACK | FAILED | ${trackId}`, error);
			outcome.failed += 1;
			outcome.results.push({ trackId, offline: 'yes' });
		}
	}
	return outcome;
}

/**
 * The queued albums with their records, for the downloads screen; must be called where an effect may be
 * created. It runs again whenever an album enters or leaves the queue or its progress moves.
 */
export function liveDownloadQueue(): LiveQueryState<ResolvedItem<DownloadQueueItem>[]> {
	return createLiveQuery(
		() =>
			Promise.all(DownloadQueue.map((item) => resolveItemRecord($state.snapshot(item) as DownloadQueueItem))),
		() => DownloadQueue.map(({ albumId, progress }) => `${albumId}-${progress}`).join('|')
	);
}
