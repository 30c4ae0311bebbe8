// The playing actions as one table over a renderer's client; built for one action and dropped after it.
import { QUEUE_NAME, readJson, writeJson } from './adapter-storage';
import type { ClientTrack, PlayerClient, PlaylistInfo, PositionInfo } from './player-client';

/** What a renderer is doing: read at every poll. */
export interface PlayerReading {
	transportInfo: { CurrentTransportState: string };
	volume: number;
}

/** Where a playing renderer is: read at a poll only while it plays, the one time these can change. */
export interface PlayerProgress {
	player: string;
	device: string;
	current: Record<string, unknown> | null;
	positionInfo: PositionInfo;
	playlist: PlaylistInfo & { name: string };
}

export interface ActionParameters {
	enqueue: { tracks: ClientTrack[]; play?: boolean; currentIndex?: number; clear?: boolean };
	play: { currentIndex?: number };
	pause: object;
	stop: object;
	next: { playIndex: number };
	previous: { playIndex: number };
	seek: { seconds: number };
	changeVolume: { volumeChange?: number };
	reading: object;
	progress: object;
}

export interface ActionResults {
	enqueue: { count: number; current: ClientTrack | undefined };
	play: void;
	pause: void;
	stop: void;
	next: void;
	previous: void;
	seek: unknown;
	changeVolume: { before: number; after: number };
	reading: PlayerReading;
	progress: PlayerProgress;
}

export type ActionName = keyof ActionParameters;

type ActionTable = { [A in ActionName]: (parameters: ActionParameters[A]) => Promise<ActionResults[A]> };

function storedQueue(): unknown {
	return readJson(QUEUE_NAME);
}

function actionTable(client: PlayerClient): ActionTable {
	return {
		async enqueue({ tracks, play = true, currentIndex = 0, clear = false }) {
			console.info('NODE PLAYER | Enqueue |', { tracks: tracks.length, clear, play, currentIndex });
			const kept = clear ? [] : storedQueue();
			const queue = [...(Array.isArray(kept) ? kept : []), ...tracks] as ClientTrack[];
			writeJson(QUEUE_NAME, queue);
			if (clear || play) await client.setPlaylist(queue, currentIndex, play);
			else await client.addToPlaylist(tracks);
			return { count: queue.length, current: queue[currentIndex] };
		},
		async play({ currentIndex }) {
			// A renderer that lost its playlist (the native player after a restart) gets the stored queue back.
			if (currentIndex === undefined || (await client.getPlaylist()).ids.length > 0) {
				await client.play();
				return;
			}
			const queue = storedQueue();
			if (!Array.isArray(queue)) throw new Error('Persisted queue must be an array');
			if (queue[currentIndex] === undefined) throw new Error(`Inconsistent index: ${currentIndex}`);
			await client.setPlaylist(queue, currentIndex, true);
		},
		pause: () => client.pause(),
		stop: () => client.stop(),
		next: ({ playIndex }) => client.seekIndex(playIndex),
		previous: ({ playIndex }) => client.seekIndex(playIndex),
		seek: ({ seconds }) => client.seek(seconds),
		async changeVolume({ volumeChange = 0 }) {
			const { volume: before } = await client.getVolume();
			await client.setVolume(Math.min(100, Math.max(0, before + volumeChange)));
			const { volume: after } = await client.getVolume();
			return { before, after };
		},
		async reading() {
			const { volume } = await client.getVolume();
			const transportInfo = await client.getTransportInfo();
			return { volume, transportInfo };
		},
		async progress() {
			const positionInfo = await client.getPositionInfo();
			const { player, device, current, playlist: name } = await client.getMediaInfo();
			const playlist = await client.getPlaylist();
			return { player, device, current, positionInfo, playlist: { ...playlist, name } };
		}
	};
}

export interface PlayerAdapter {
	put<A extends ActionName>(action: A, parameters: ActionParameters[A]): Promise<ActionResults[A]>;
	get<A extends ActionName>(action: A, parameters: ActionParameters[A]): Promise<ActionResults[A]>;
}

export function createPlayerAdapter(client: PlayerClient): PlayerAdapter {
	const table = actionTable(client);
	function run<A extends ActionName>(action: A, parameters: ActionParameters[A]): Promise<ActionResults[A]> {
		if (!Object.hasOwn(table, action))
			return Promise.reject(new Error(`Not supported by ${client.name} player: ${action}`));
		return table[action](parameters);
	}
	return { put: run, get: run };
}
