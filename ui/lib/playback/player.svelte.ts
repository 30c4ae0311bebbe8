// The page's view of playback: the play queue and the player record, both kept across restarts, and the
// playing flag, which is not.
import type { TrackRecord } from '$lib/db/records';
import { getJSON, setJSON } from '$lib/platform/storage';
import { deferredSave, writeWhenPageGoes } from '$lib/utils/deferred-save';
import { QUEUE_NAME, readJson, writeJson } from './adapter-storage';

const queueFields = [
	'trackId',
	'href',
	'sourceRef',
	'albumId',
	'artistId',
	'title',
	'album',
	'artist',
	'track',
	'container',
	'codec',
	'bitRate',
	'sampleRate',
	'duration'
] as const;

type QueueField = (typeof queueFields)[number];

export type PlayableTrack = Partial<Pick<TrackRecord, Exclude<QueueField, 'href'>>> & {
	trackId: string;
	href?: string;
	[field: string]: unknown;
};

export type QueueEntry = Partial<Pick<PlayableTrack, QueueField>> & { trackId: string; index: number };

export interface PlayerStateRecord {
	forceControlsDisabled: boolean;
	currentTrack: number;
	RelTime: string;
	TrackDuration: string;
	volume: number;
}

const playerKey = 'player';
const queueSaveDelayMs = 500;

const startValues: PlayerStateRecord = {
	forceControlsDisabled: false,
	currentTrack: -1,
	RelTime: '00:00',
	TrackDuration: '00:00',
	volume: 100
};

function storedPlayerState(queueLength: number): PlayerStateRecord {
	const stored = getJSON<Partial<PlayerStateRecord>>(playerKey) ?? {};
	const restored = { ...startValues, ...stored };
	// The record and the queue are written apart, so a page that went between the two writes left an index
	// of a former, longer queue: its last entry is current then, from its start, since the time and length
	// kept are the former track's.
	const clamped = restored.currentTrack > queueLength - 1;
	const { RelTime, TrackDuration } = clamped ? startValues : restored;
	return {
		...restored,
		currentTrack: clamped ? queueLength - 1 : restored.currentTrack,
		RelTime,
		TrackDuration,
		// A lock is bound to timers of the page that stored it; it never outlives that page.
		forceControlsDisabled: false
	};
}

function storedQueue(): QueueEntry[] {
	const stored = readJson(QUEUE_NAME);
	return Array.isArray(stored) ? (stored as QueueEntry[]) : [];
}

export const PlayQueue: QueueEntry[] = $state(storedQueue());
export const PlayerState: PlayerStateRecord = $state(storedPlayerState(PlayQueue.length));

/** Writes the player record; the app shell calls it every few seconds, and the page's going once more. */
export function savePlayerState(): void {
	setJSON(playerKey, $state.snapshot(PlayerState));
}
writeWhenPageGoes(savePlayerState);

const playback = $state({ playing: false });

/** Copies the fields a queue entry keeps, each only when the track has it. */
export function toQueueEntry(track: PlayableTrack, index: number): QueueEntry {
	const present = queueFields.filter((field) => track[field] !== undefined);
	return {
		...(Object.fromEntries(present.map((field) => [field, track[field]])) as Partial<QueueEntry>),
		trackId: track.trackId,
		index
	};
}

export function queueSnapshot(): QueueEntry[] {
	return $state.snapshot(PlayQueue) as QueueEntry[];
}

const queueSaving = deferredSave(() => writeJson(QUEUE_NAME, queueSnapshot()), queueSaveDelayMs);
export const saveQueueNow = queueSaving.now;
export const scheduleQueueSave = queueSaving.schedule;

export function getCurrentQueueEntry(): QueueEntry | undefined {
	return PlayQueue[PlayerState.currentTrack];
}

export function isCurrentTrack(trackId: string): boolean {
	const current = getCurrentQueueEntry();
	return current !== undefined && current.trackId === trackId;
}

export function hasNext(index = PlayerState.currentTrack): boolean {
	return PlayQueue[index + 1] !== undefined;
}

export function hasPrevious(index = PlayerState.currentTrack): boolean {
	return index > 0 && PlayQueue[index - 1] !== undefined;
}

export function recordVolume(volume: number): void {
	PlayerState.volume = volume;
}

export function recordRelTime(text: string): void {
	PlayerState.RelTime = text;
}

// Counts the flag's changes, so that a renderer reading taken while one came in can tell: it may be older.
let playingChanges = 0;

export function setPlaying(flag: boolean): void {
	playback.playing = flag;
	playingChanges += 1;
}

export function playingChangeCount(): number {
	return playingChanges;
}

export function isPlaying(): boolean {
	return playback.playing;
}

export function areControlsDisabled(): boolean {
	return PlayerState.forceControlsDisabled;
}
