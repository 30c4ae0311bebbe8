// Playing actions on the selected renderer: filling the queue, starting, pausing, stepping, seeking, volume.
import type { PlayableTrack } from './player.svelte';
import { notBuilt } from '$lib/platform/not-built';

export interface EnqueueOptions {
	clear?: boolean;
	play?: boolean;
	currentIndex?: number;
}

export interface EnqueueResult {
	currentIndex: number;
	playing: boolean;
}

export async function enqueueSongs(
	songs: PlayableTrack | PlayableTrack[],
	options: EnqueueOptions = {}
): Promise<EnqueueResult> {
	void songs;
	void options;
	return notBuilt('enqueueSongs');
}

export function playNow(songs: PlayableTrack | PlayableTrack[]): Promise<EnqueueResult> {
	return enqueueSongs(songs, { clear: true, play: true, currentIndex: 0 });
}

export async function adjustVolume(delta: number): Promise<{ before: number; after: number }> {
	void delta;
	return notBuilt('adjustVolume');
}
