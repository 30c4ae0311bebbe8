// Test support: the native player's commands as a small in-memory player, for the fake host.
import type { FakeCommand } from '$lib/platform/native/fake-host';
import type { TrackItem } from './local-client';

export interface FakePlayer {
	tracks: TrackItem[];
	index: number;
	state: 'PLAYING' | 'PAUSED' | 'STOPPED';
	volume: number;
	position: number;
	duration: number;
	commands: Record<string, FakeCommand>;
}

export function createFakePlayer(): FakePlayer {
	const player: FakePlayer = {
		tracks: [],
		index: 0,
		state: 'STOPPED',
		volume: 100,
		position: 0,
		duration: 0,
		commands: {
			set_playlist: ({ tracks, index, autoPlay }) => {
				player.tracks = tracks as TrackItem[];
				player.index = index as number;
				player.state = autoPlay && player.tracks.length > 0 ? 'PLAYING' : 'STOPPED';
				return null;
			},
			add_to_playlist: ({ tracks }) => {
				player.tracks.push(...(tracks as TrackItem[]));
				return null;
			},
			get_playlist: () => ({ tracks: player.tracks }),
			get_current_track: () => {
				const track = player.tracks[player.index];
				return track ? { track, index: player.index } : { index: -1 };
			},
			play: () => ((player.state = 'PLAYING'), null),
			pause: () => ((player.state = 'PAUSED'), null),
			stop: () => ((player.state = 'STOPPED'), null),
			seek: ({ position }) => ((player.position = position as number), null),
			seek_index: ({ index }) => {
				if ((index as number) >= player.tracks.length) throw 'Index out of bounds';
				player.index = index as number;
				return null;
			},
			get_volume: () => ({ volume: player.volume }),
			set_volume: ({ volume }) => ((player.volume = volume as number), null),
			get_position: () => ({ position: player.position, duration: player.duration }),
			get_transport_info: () => ({ state: player.state })
		}
	};
	return player;
}
