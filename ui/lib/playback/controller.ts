// Playing actions as the screens call them: filling the queue, starting, pausing, stepping, seeking, volume,
// moving playback to another renderer, and following the renderer's own advance through the playlist.
import { errorList } from '$lib/platform/error-list.svelte';
import { mapAsync } from '$lib/platform/flow';
import { errorMessage } from '$lib/platform/native/errors';
import { restartSmbProxy } from '$lib/smb/proxy';
import { asArray } from '$lib/utils/values';
import { isLocalSelected, lockControls, runAction, runInTurn } from './actions';
import { resolveTrackHref } from './href-resolver';
import type { PlaylistInfo } from './player-client';
import {
	PlayQueue,
	PlayerState,
	isPlaying,
	queueSnapshot,
	scheduleQueueSave,
	setPlaying,
	toQueueEntry,
	type PlayableTrack
} from './player.svelte';
import { selectRenderer } from './renderers.svelte';
import { checkSmbStream, isSmbHref } from './smb-stream-check';

export interface EnqueueOptions {
	clear?: boolean;
	play?: boolean;
	currentIndex?: number;
}

export interface EnqueueResult {
	currentIndex: number;
	playing: boolean;
}

/** A song that cannot be reached stays out of the queue, and the user is told which one it was. */
async function resolveReachable(songs: PlayableTrack[]): Promise<PlayableTrack[]> {
	const { results, errors } = await mapAsync(songs, (song) => resolveTrackHref(song), {
		strategy: 'collect'
	});
	if (errors.length > 0) {
		const names = errors.map(
			({ item }) => `"${(item as PlayableTrack).title ?? (item as PlayableTrack).trackId}"`
		);
		const causes = errors.map(({ error }) => errorMessage(error));
		console.warn('PLAYER COMMANDS | Songs not added |', causes);
		errorList.push({
			message: `Not added to the queue: ${names.join(', ')}`,
			type: 'warning',
			context: 'Playback',
			detail: causes.join('\n'),
			copyable: true
		});
	}
	return results;
}

export async function enqueueSongs(
	songs: PlayableTrack | PlayableTrack[],
	{ clear = false, play = false, currentIndex = PlayerState.currentTrack }: EnqueueOptions = {}
): Promise<EnqueueResult> {
	const requested = asArray(songs);
	const tracks = await resolveReachable(requested);
	// Replacing the queue with nothing would only stop what plays; the notice says why nothing changed.
	if (clear && requested.length > 0 && tracks.length === 0)
		return { currentIndex: PlayerState.currentTrack, playing: isPlaying() };
	if (clear) {
		PlayQueue.length = 0;
		PlayerState.currentTrack = 0;
	} else {
		PlayerState.currentTrack = currentIndex;
	}
	const start = PlayQueue.length;
	PlayQueue.push(...tracks.map((track, position) => toQueueEntry(track, start + position)));
	scheduleQueueSave();
	console.info('PLAYER COMMANDS |', `Added ${tracks.length} tracks. Queue has ${PlayQueue.length} items.`);
	try {
		await checkSmbStream(tracks, { play, currentIndex });
		await runAction('enqueue', { clear, play, currentIndex, tracks });
	} catch (error) {
		const message = errorMessage(error);
		errorList.push({
			message: `Playback failed: ${message}`,
			type: 'error',
			context: 'Playback',
			detail: message,
			copyable: true,
			...(tracks.some((track) => isSmbHref(track.href)) ? { onRetry: () => restartSmbProxy() } : {})
		});
		throw error;
	}
	lockControls(1200);
	return { currentIndex, playing: isPlaying() };
}

export function playNow(songs: PlayableTrack | PlayableTrack[]): Promise<EnqueueResult> {
	return enqueueSongs(songs, { clear: true, play: true, currentIndex: 0 });
}

export async function togglePlayPause(): Promise<void> {
	lockControls(400);
	const playing = isPlaying();
	if (playing) await runAction('pause', {});
	else await runAction('play', { currentIndex: PlayerState.currentTrack });
	setPlaying(!playing);
}

async function stepTo(action: 'next' | 'previous', playIndex: number): Promise<void> {
	lockControls(1800);
	await runAction(action, { playIndex });
	PlayerState.currentTrack = playIndex;
}

export const playNext = () => stepTo('next', PlayerState.currentTrack + 1);
export const playPrevious = () => stepTo('previous', PlayerState.currentTrack - 1);

let lastSeekAt = -Infinity;

/** Dragging the seek bar sends many positions; a renderer gets one per window and the rest are dropped. */
export async function seekTo(seconds: number): Promise<void> {
	const now = Date.now();
	if (now - lastSeekAt < (isLocalSelected() ? 400 : 800)) return;
	lastSeekAt = now;
	await runAction('seek', { seconds });
}

export function adjustVolume(delta: number): Promise<{ before: number; after: number }> {
	return runAction('changeVolume', { volumeChange: delta });
}

/** Hours, minutes and seconds, or minutes and seconds: the start value "00:00" has no hours. */
function hmsSeconds(text: string): number {
	const parts = text.split(':');
	const numbers = parts.map((part) => (/^\d+$/.test(part) ? Number(part) : NaN));
	if (parts.length < 2 || parts.length > 3 || numbers.some(Number.isNaN))
		throw new Error(`Invalid playback time: ${text}`);
	return numbers.reduce((sum, part) => sum * 60 + part, 0);
}

/**
 * Hands the queue to another renderer and picks up where the old one was, as one turn of the actions;
 * entries keep their URLs. With no current entry there is nothing to hand over: the renderer is only
 * selected, so that what the user plays next is played there.
 */
export function switchRenderer({ rendererHref }: { rendererHref: string }): Promise<void> {
	return runInTurn(async (run) => {
		const playing = isPlaying();
		const { currentTrack, RelTime } = PlayerState;
		const tracks = queueSnapshot();
		if (tracks[currentTrack] === undefined) {
			selectRenderer({ rendererHref });
			return;
		}
		try {
			await run('stop', {});
		} catch (error) {
			console.warn('Failed to stop playback on current renderer:', error);
		}
		selectRenderer({ rendererHref });
		await run('enqueue', { clear: true, play: playing, currentIndex: currentTrack, tracks });
		await run('seek', { seconds: hmsSeconds(RelTime) });
	});
}

export async function handlePlaylistAdvance({ playlist }: { playlist: PlaylistInfo }): Promise<void> {
	if (playlist.currentId === 0) {
		setPlaying(false);
		await runAction('stop', {});
		return;
	}
	const position = playlist.ids.indexOf(playlist.currentId);
	if (position >= 0 && position !== PlayerState.currentTrack) {
		console.info('ADVANCE QUEUE  | Updated current track', {
			oldIndex: PlayerState.currentTrack,
			currentIndex: position
		});
		PlayerState.currentTrack = position;
	}
}
