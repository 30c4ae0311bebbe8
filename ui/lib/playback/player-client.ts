// What a playing action needs of a renderer, whichever renderer it is.

/** A track as a renderer is handed it: a queue entry, or a track as the adapter stored it. */
export interface ClientTrack {
	trackId: string;
	href?: string;
	title?: string;
	artist?: string;
	album?: string;
	[field: string]: unknown;
}

export interface ExtraOptions {
	deviceType?: string;
	device: string;
	player: string;
	playlist: string;
}

export interface MediaInfo {
	/** null when the renderer has no current track. */
	current: Record<string, unknown> | null;
	player: string;
	playlist: string;
	device: string;
}

export interface PlaylistInfo {
	ids: (string | number)[];
	/** 0 when the renderer has no current track. */
	currentId: string | number;
	index?: number;
	[field: string]: unknown;
}

export interface PositionInfo {
	RelTime: string;
	TrackDuration: string;
}

export interface PlayerClient {
	name: string;
	isNative: boolean;
	play(): Promise<unknown>;
	pause(): Promise<void>;
	stop(): Promise<void>;
	seek(seconds: number): Promise<unknown>;
	seekIndex(index: number): Promise<void>;
	setPlaylist(tracks: ClientTrack[], index?: number, autoPlay?: boolean): Promise<void>;
	addToPlaylist(tracks: ClientTrack[]): Promise<void>;
	getVolume(): Promise<{ volume: number }>;
	setVolume(volume: number): Promise<void>;
	getTransportInfo(): Promise<{ CurrentTransportState: string }>;
	getPositionInfo(): Promise<PositionInfo>;
	getMediaInfo(): Promise<MediaInfo>;
	getPlaylist(): Promise<PlaylistInfo>;
}
