// Drives an OpenHome Source device through its Playlist, Time and Volume services. The renderer holds the
// play queue itself, so every answer here is read back from the device.
import { audioContentType } from './audio-content-type';
import { buildDidlItem, parseDidlItem, type DidlItemRecord, type DidlOptions, type DidlTrack } from './didl';
import { STREAMING_DLNA_FEATURES } from './dlna-protocol';
import { parseProtocolList, type ProtocolEntry } from './protocol-entries';
import type { UpnpDeviceClient } from './upnp-client';
import { withAvTransportFaults } from './upnp-errors';
import { formatUpnpTime } from './upnp-time';

const PLAYLIST = 'urn:av-openhome-org:serviceId:Playlist';
const TIME = 'urn:av-openhome-org:serviceId:Time';
const VOLUME = 'urn:av-openhome-org:serviceId:Volume';
const RENDERING_CONTROL = 'urn:upnp-org:serviceId:RenderingControl';

export const OPENHOME_INSERT_DEFAULTS = Object.freeze({
	autoplay: false,
	contentType: 'audio/flac',
	dlnaFeatures: STREAMING_DLNA_FEATURES
});

export const OPENHOME_TRANSPORT_STATES: Readonly<Record<string, string>> = Object.freeze({
	Playing: 'PLAYING',
	Paused: 'PAUSED_PLAYBACK',
	Stopped: 'STOPPED',
	Buffering: 'TRANSITIONING'
});

/** Pause between stopping and clearing, and between the checks that the playlist is empty. */
const SETTLE_MS = 200;
const CLEAR_PASSES = 5;

export interface RendererTrack extends DidlTrack {
	href?: string;
}

export type OpenHomeOptions = Partial<DidlOptions> & { deviceType?: string };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function integer(text: string | undefined): number {
	const value = Number.parseInt(text ?? '', 10);
	return Number.isNaN(value) ? 0 : value;
}

/** Base64 of big-endian u32 ids; a device that sends them as decimal text is read as well. */
export function decodeIdArray(text: string): number[] {
	if (text === '') return [];
	try {
		const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
		if (bytes.length % 4 === 0) {
			const view = new DataView(bytes.buffer);
			return Array.from({ length: bytes.length / 4 }, (_, i) => view.getUint32(i * 4, false));
		}
	} catch {
		// not base64: the decimal form below
	}
	return text
		.trim()
		.split(' ')
		.filter((part) => /^\d+$/.test(part))
		.map(Number);
}

const noCurrentTrack = () => ({ current: null, player: '', playlist: '', device: '' });

export class OpenHomeController {
	readonly name = 'OpenHome';
	readonly isNative = true;

	constructor(
		readonly client: UpnpDeviceClient,
		readonly extraOptions: OpenHomeOptions = {}
	) {}

	private playlist(action: string, args: Record<string, unknown> = {}) {
		return withAvTransportFaults(this.client.callAction(PLAYLIST, action, args));
	}

	async getSupportedProtocols(): Promise<ProtocolEntry[]> {
		return parseProtocolList((await this.playlist('ProtocolInfo')).Value);
	}

	async getTransportInfo() {
		const { Value } = await this.playlist('TransportState');
		const state = Object.hasOwn(OPENHOME_TRANSPORT_STATES, Value)
			? OPENHOME_TRANSPORT_STATES[Value]
			: 'STOPPED';
		return { CurrentTransportState: state, CurrentTransportStatus: 'OK', CurrentSpeed: '1' };
	}

	private readTime() {
		return this.client.callAction(TIME, 'Time');
	}

	async getPositionInfo(): Promise<{ RelTime: string; TrackDuration: string; [output: string]: string }> {
		try {
			const outputs = await this.readTime();
			return {
				RelTime: formatUpnpTime(integer(outputs.Seconds)),
				TrackDuration: formatUpnpTime(integer(outputs.Duration)),
				...outputs
			};
		} catch (error) {
			console.warn('OPENHOME | Position unavailable |', error);
			return { RelTime: '00:00:00', TrackDuration: '00:00:00' };
		}
	}

	private async timeOutput(name: 'Seconds' | 'Duration'): Promise<number> {
		try {
			return integer((await this.readTime())[name]);
		} catch (error) {
			console.warn(`OPENHOME | ${name} unavailable |`, error);
			return 0;
		}
	}

	getPosition(): Promise<number> {
		return this.timeOutput('Seconds');
	}

	getDuration(): Promise<number> {
		return this.timeOutput('Duration');
	}

	private async readIds(): Promise<{ ids: number[]; token: string }> {
		const { Array: array, Token } = await this.playlist('IdArray');
		return { ids: decodeIdArray(array), token: Token };
	}

	async getPlaylist(): Promise<{ ids: number[]; token: string; currentId: number }> {
		const { ids, token } = await this.readIds();
		const id = integer((await this.playlist('Id')).Value);
		return { ids, token, currentId: ids.includes(id) ? id : 0 };
	}

	async readPlaylistEntry(id: number): Promise<{ uri: string; metadata?: DidlItemRecord }> {
		const { Uri, Metadata } = await this.playlist('Read', { Id: id });
		return { uri: Uri, metadata: Metadata ? parseDidlItem(Metadata) : undefined };
	}

	async getMediaInfo() {
		const { Value } = await this.playlist('Id');
		if (!Value || Value === '0') return noCurrentTrack();
		const id = integer(Value);
		if (!(await this.getPlaylist()).ids.includes(id)) return noCurrentTrack();
		try {
			const { metadata } = await this.readPlaylistEntry(id);
			if (!metadata) return noCurrentTrack();
			const { player, playlist, device, ...current } = metadata;
			return { current, player: player ?? '', playlist: playlist ?? '', device: device ?? '' };
		} catch (error) {
			console.warn('OPENHOME | fetchCurrent failed for ID:', id, (error as Error).message);
			return noCurrentTrack();
		}
	}

	play() {
		return this.playlist('Play');
	}

	async pause(): Promise<void> {
		await this.playlist('Pause');
	}

	async stop(): Promise<void> {
		await this.playlist('Stop');
	}

	async next(): Promise<void> {
		await this.playlist('Next');
	}

	async previous(): Promise<void> {
		await this.playlist('Previous');
	}

	seek(seconds: number) {
		return this.playlist('SeekSecondAbsolute', { Value: Math.floor(seconds), StreamId: 0 });
	}

	async seekIndex(index: number): Promise<void> {
		const id = (await this.getPlaylist()).ids[index];
		if (id === undefined) return;
		await this.playlist('SeekId', { Value: id });
		await this.play();
	}

	/** Each track is announced with its own type; the defaults only stand in for what the track does not say. */
	private async insert(afterId: number, track: RendererTrack): Promise<number> {
		const href = track.href ?? '';
		const options = { ...OPENHOME_INSERT_DEFAULTS, ...this.extraOptions };
		const contentType = audioContentType(track) ?? options.contentType;
		const Metadata = buildDidlItem(href, track, { ...options, contentType });
		const { NewId } = await this.playlist('Insert', { AfterId: afterId, Uri: href, Metadata });
		return integer(NewId);
	}

	/** In order, each after the one before; the first failure ends the chain and reaches the caller. */
	private async insertAfter(afterId: number, tracks: RendererTrack[]): Promise<number[]> {
		const ids: number[] = [];
		let previous = afterId;
		for (const track of tracks) {
			previous = await this.insert(previous, track);
			ids.push(previous);
		}
		return ids;
	}

	private async clearWithVerification(): Promise<void> {
		for (let pass = 0; pass < CLEAR_PASSES; pass++) {
			if ((await this.readIds()).ids.length === 0) return;
			await sleep(SETTLE_MS);
			await this.playlist('DeleteAll');
		}
	}

	async setPlaylist(tracks: RendererTrack[], index = 0, autoPlay = true): Promise<void> {
		await this.stop();
		await sleep(SETTLE_MS);
		await this.playlist('DeleteAll');
		if (tracks.length === 0) return this.clearWithVerification();
		const ids = await this.insertAfter(0, tracks);
		if (!autoPlay || ids[index] === undefined) return;
		await this.playlist('SeekId', { Value: ids[index] });
		await this.play();
	}

	async addToPlaylist(tracks: RendererTrack[]): Promise<void> {
		const { ids } = await this.readIds();
		await this.insertAfter(ids.at(-1) ?? 0, tracks);
	}

	private async renderingVolume<T>(call: () => Promise<T>, fallback: T, what: string): Promise<T> {
		try {
			return await call();
		} catch (error) {
			console.warn(`OPENHOME | ${what} through RenderingControl failed |`, error);
			return fallback;
		}
	}

	async getVolume(): Promise<{ volume: number }> {
		try {
			return { volume: integer((await this.client.callAction(VOLUME, 'Volume')).Value) };
		} catch (error) {
			if (!String(error).includes('ENOSERVICE')) throw error;
			return this.renderingVolume(
				async () => {
					const { CurrentVolume } = await this.client.callAction(RENDERING_CONTROL, 'GetVolume', {
						InstanceID: 0,
						Channel: 'Master'
					});
					return { volume: integer(CurrentVolume) };
				},
				{ volume: 0 },
				'Volume'
			);
		}
	}

	async setVolume(volume: number): Promise<void> {
		try {
			await this.client.callAction(VOLUME, 'SetVolume', { Value: volume });
		} catch (error) {
			if (!String(error).includes('ENOSERVICE')) throw error;
			await this.renderingVolume(
				async () => {
					await this.client.callAction(RENDERING_CONTROL, 'SetVolume', {
						InstanceID: 0,
						Channel: 'Master',
						DesiredVolume: volume
					});
				},
				undefined,
				'SetVolume'
			);
		}
	}
}
