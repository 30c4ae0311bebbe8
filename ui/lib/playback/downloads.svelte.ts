// Albums kept on the device: the queue of album downloads, worked one album at a time, kept across restarts.
import type { TrackRecord } from '$lib/db/records';
import { readJson } from './adapter-storage';

export interface DownloadQueueItem {
	albumId: string;
	tracks: TrackRecord[];
	progress: number;
}

const QUEUE_NAME = 'downloadQueue';

function storedDownloads(): DownloadQueueItem[] {
	const stored = readJson(QUEUE_NAME);
	if (!Array.isArray(stored)) return [];
	return stored.map(({ albumId, tracks }) => ({ albumId, tracks, progress: 0 }));
}

export const DownloadQueue: DownloadQueueItem[] = $state(storedDownloads());

export async function resumeDownloads(): Promise<void> {}
