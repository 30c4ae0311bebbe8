// The timers that keep the page's view of the selected renderer current: its state every 750 ms, and the
// play history every 10 s, both for as long as the app shell is mounted.
import { getDeviceId } from '$lib/platform/device-id';
import { getPlayerProgress, getPlayerReading } from './actions';
import { handlePlaylistAdvance } from './controller';
import { syncPlaybackHistory } from './history-sync';
import { playingChangeCount, recordRelTime, recordVolume, setPlaying } from './player.svelte';

const historyIntervalMs = 10000;

export async function pollSelectedRenderer(): Promise<void> {
	const changesBefore = playingChangeCount();
	const info = await getPlayerReading();
	if (!info) throw new Error('UPDATE RENDERER | Empty info is not acceptable.');
	// A play or pause of the page's own landed while the renderer was read: the reading may predate it, and
	// would flip the flag back until the next tick. The next tick reads anew.
	if (playingChangeCount() !== changesBefore) return;
	recordVolume(info.volume);
	const playing = info.transportInfo?.CurrentTransportState === 'PLAYING';
	setPlaying(playing);
	if (!playing) return;
	// Position and track move only while the renderer plays: a resting renderer is asked two things a tick.
	const changesPlaying = playingChangeCount();
	const progress = await getPlayerProgress();
	if (playingChangeCount() !== changesPlaying) return;
	recordRelTime(progress.positionInfo.RelTime);
	if (progress.device !== getDeviceId())
		console.debug('Another device started this playlist:', {
			device: progress.device,
			player: progress.player
		});
	await handlePlaylistAdvance({ playlist: progress.playlist });
}

/**
 * A failing tick is logged and the timer goes on. A tick that is due while the one before still waits on a
 * slow renderer is skipped, so the calls never pile up on a device and an older reading never lands last.
 */
function every(
	intervalMs: number,
	tick: () => Promise<void>,
	failure: string
): ReturnType<typeof setInterval> {
	let running = false;
	return setInterval(() => {
		if (running) return;
		running = true;
		tick()
			.catch((error) => console.warn(failure, error))
			.finally(() => (running = false));
	}, intervalMs);
}

export function startRendererPolling({ intervalMs = 750 }: { intervalMs?: number } = {}): () => void {
	const poll = every(intervalMs, pollSelectedRenderer, 'UPNP POLLING |');
	const history = every(historyIntervalMs, syncPlaybackHistory, 'HISTORY SYNC |');
	return () => {
		clearInterval(poll);
		clearInterval(history);
	};
}
