// What the player widgets show of the current entry and the player record: times, length and the
// format line. Every widget reads these, so the mini player and the full player always agree.
import type { PlayerStateRecord, QueueEntry } from '$lib/playback';
import { codecLabel } from '$lib/utils/text';
import { formatHms, parseHms } from '$lib/utils/time';

export function elapsedSeconds(state: PlayerStateRecord): number {
	return parseHms(state.RelTime);
}

export function trackLengthSeconds(entry: QueueEntry | undefined, state: PlayerStateRecord): number {
	return entry?.duration ? entry.duration : parseHms(state.TrackDuration);
}

/** Hours are shown only when there are any: 00:03:25 reads 03:25, 01:03:25 stays whole. */
export function shortTimeLabel(text: string): string {
	return text.startsWith('00') || text.startsWith('0:') ? text.slice(3) : text;
}

/** Empty for a track whose length could not be read: it is stored as no number (NaN, null once restored). */
export function lengthLabel(entry: QueueEntry | undefined, state: PlayerStateRecord): string {
	if (entry?.duration === undefined) return shortTimeLabel(state.TrackDuration);
	return Number.isFinite(entry.duration) ? shortTimeLabel(formatHms(entry.duration)) : '';
}

/** Such as "MP3 - 44.1KHz - 320Kbits"; empty without a current entry. */
export function metadataLine(entry: QueueEntry | undefined): string {
	if (!entry) return '';
	const kHz = ((entry.sampleRate ?? 0) / 1000).toFixed(1);
	const kbit = Math.floor((entry.bitRate ?? 0) / 1000);
	return `${codecLabel(entry.codec)} - ${kHz}KHz - ${kbit}Kbits`;
}

export function clampSeek(target: number, length: number): number {
	return Math.min(Math.max(target, 0), Math.max(length, 0));
}
