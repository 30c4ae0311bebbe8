// Drives a UPnP AVTransport renderer (instance 0): one current and one next track, RenderingControl for the
// volume, ConnectionManager for what it can play. It keeps no queue; its caller does.
import { buildDidlItem, parseDidlItem, type DidlItemRecord, type DidlOptions } from './didl';
import type { RendererTrack } from './openhome-controller';
import { parseProtocolList, type ProtocolEntry } from './protocol-entries';
import type { UpnpDeviceClient } from './upnp-client';
import { AvTransportError, withAvTransportFaults } from './upnp-errors';
import { formatUpnpTime, parseUpnpTime } from './upnp-time';

const AVTRANSPORT = 'urn:upnp-org:serviceId:AVTransport';
const RENDERING_CONTROL = 'urn:upnp-org:serviceId:RenderingControl';
const CONNECTION_MANAGER = 'urn:upnp-org:serviceId:ConnectionManager';

export type LoadOptions = DidlOptions & { autoplay?: boolean };

export interface AvTransportMediaInfo {
	current?: DidlItemRecord;
	next?: DidlItemRecord;
	[output: string]: unknown;
}

export class AvTransportController {
	readonly name = 'AVTransport';

	constructor(readonly client: UpnpDeviceClient) {}

	private transport(action: string, args: Record<string, unknown> = {}) {
		return withAvTransportFaults(this.client.callAction(AVTRANSPORT, action, { InstanceID: 0, ...args }));
	}

	async getSupportedProtocols(): Promise<ProtocolEntry[]> {
		return parseProtocolList((await this.client.callAction(CONNECTION_MANAGER, 'GetProtocolInfo')).Sink);
	}

	getTransportInfo() {
		return this.transport('GetTransportInfo') as Promise<{
			CurrentTransportState: string;
			[output: string]: string;
		}>;
	}

	async getPositionInfo({ parse = true } = {}): Promise<Record<string, string>> {
		const outputs = await this.transport('GetPositionInfo');
		return parse ? { RelTime: outputs.RelTime, TrackDuration: outputs.TrackDuration } : outputs;
	}

	async getPosition(): Promise<number> {
		return parseUpnpTime((await this.transport('GetPositionInfo')).RelTime);
	}

	async getDuration(): Promise<number> {
		return parseUpnpTime((await this.transport('GetMediaInfo')).MediaDuration);
	}

	async getMediaInfo({ parse = true } = {}): Promise<AvTransportMediaInfo> {
		const outputs = await this.transport('GetMediaInfo');
		if (!parse) return outputs;
		const { CurrentURIMetaData, NextURIMetaData, ...rest } = outputs;
		const info: AvTransportMediaInfo = {};
		if (CurrentURIMetaData) info.current = parseDidlItem(CurrentURIMetaData);
		if (NextURIMetaData && NextURIMetaData !== 'NOT_IMPLEMENTED') info.next = parseDidlItem(NextURIMetaData);
		return Object.assign(info, rest);
	}

	async getPlaylist(): Promise<DidlItemRecord[]> {
		const { current, next } = await this.getMediaInfo();
		return [current, next].filter((item): item is DidlItemRecord => item !== undefined);
	}

	async load(href: string, track: RendererTrack, options: LoadOptions) {
		const outputs = await this.transport('SetAVTransportURI', {
			CurrentURI: href,
			CurrentURIMetaData: buildDidlItem(href, track, options)
		});
		if (options.autoplay === true) await this.play();
		return outputs;
	}

	/** The next slot alone: for a caller that must not cut the track playing now. */
	queueNext(href: string, track: RendererTrack, options: LoadOptions) {
		return this.transport('SetNextAVTransportURI', {
			NextURI: href,
			NextURIMetaData: buildDidlItem(href, track, options)
		});
	}

	/** A renderer without a next slot (fault 501) is handed the track as its current one instead. */
	async loadNext(href: string, track: RendererTrack, options: LoadOptions) {
		try {
			return await this.queueNext(href, track, options);
		} catch (error) {
			if (!(error instanceof AvTransportError) || error.code !== 'AVT_501') throw error;
			console.warn('AVTRANSPORT | No next track slot, loading as current |', error.message);
			return this.load(href, track, options);
		}
	}

	play() {
		return this.transport('Play', { Speed: 1 });
	}

	async pause(): Promise<void> {
		await this.transport('Pause');
	}

	async stop(): Promise<void> {
		await this.transport('Stop');
	}

	async next(): Promise<void> {
		await this.transport('Next');
	}

	seek(seconds: number) {
		return this.transport('Seek', { Unit: 'REL_TIME', Target: formatUpnpTime(seconds) });
	}

	async getVolume(): Promise<{ volume: number }> {
		const { CurrentVolume } = await this.client.callAction(RENDERING_CONTROL, 'GetVolume', {
			InstanceID: 0,
			Channel: 'Master'
		});
		return { volume: Number.parseInt(CurrentVolume, 10) };
	}

	async setVolume(volume: number): Promise<void> {
		await this.client.callAction(RENDERING_CONTROL, 'SetVolume', {
			InstanceID: 0,
			Channel: 'Master',
			DesiredVolume: volume
		});
	}
}
