// The local renderer: this machine's native player, reached through its commands.
import { invoke } from '$lib/platform/native/invoke';
import { formatHms } from '$lib/utils/time';
import type { ClientTrack, ExtraOptions, PlayerClient } from './player-client';

export const LOCAL_PLAYER_NAME = 'Halvix-Audio';

/** One playlist entry as the native player takes and gives it back. */
export interface TrackItem {
	url: string;
	id: string;
	title: string;
	artist: string;
	album: string;
	artwork: string;
}

/** Local files and offline copies go to the player as plain paths, streams as they are. */
export function toTrackItem(track: ClientTrack): TrackItem {
	return {
		url: (track.href ?? '').replaceAll('file://', ''),
		id: track.trackId,
		title: track.title ?? '',
		artist: track.artist ?? '',
		album: track.album ?? '',
		artwork: ''
	};
}

export function createLocalClient(extraOptions: Partial<ExtraOptions> = {}): PlayerClient {
	const currentTrack = () =>
		invoke<{ track?: { id: string; [field: string]: unknown }; index: number }>('get_current_track');
	return {
		name: LOCAL_PLAYER_NAME,
		isNative: true,
		play: () => invoke('play'),
		pause: () => invoke('pause'),
		stop: () => invoke('stop'),
		async seek(seconds) {
			await invoke('seek', { position: seconds });
			return seconds;
		},
		seekIndex: (index) => invoke('seek_index', { index }),
		async setPlaylist(tracks, index = 0, autoPlay = true) {
			console.info('BACKEND SHARED | setPlaylist', { index, autoPlay });
			await invoke('set_playlist', { tracks: tracks.map(toTrackItem), index, autoPlay });
		},
		addToPlaylist: (tracks) => invoke('add_to_playlist', { tracks: tracks.map(toTrackItem) }),
		async getVolume() {
			const { volume } = await invoke<{ volume: number }>('get_volume');
			return { volume: Math.round(volume) };
		},
		setVolume: (volume) => invoke('set_volume', { volume }),
		async getTransportInfo() {
			const { state } = await invoke<{ state: string }>('get_transport_info');
			return { CurrentTransportState: state };
		},
		async getPositionInfo() {
			try {
				const { position, duration } = await invoke<{ position?: number; duration?: number }>('get_position');
				return { RelTime: formatHms(position ?? 0), TrackDuration: formatHms(duration ?? 0) };
			} catch (error) {
				console.warn('PLAYER COMMANDS | Position unavailable |', error);
				return { RelTime: '00:00', TrackDuration: '00:00' };
			}
		},
		async getMediaInfo() {
			const { track } = await currentTrack();
			return {
				current: track ?? {},
				player: LOCAL_PLAYER_NAME,
				playlist: extraOptions.playlist ?? '',
				device: extraOptions.device ?? ''
			};
		},
		async getPlaylist() {
			const { tracks } = await invoke<{ tracks?: TrackItem[] }>('get_playlist');
			const { track, index } = await currentTrack();
			return { ids: (tracks ?? []).map(({ id }) => id), currentId: track?.id ?? 0, index };
		}
	};
}
