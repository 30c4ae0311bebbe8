// The play queue on an AVTransport renderer, which holds only a current and a next track: the queue stays on
// the page (the adapter's stored copy), the track at the current position is loaded as current, the one
// after it fills the renderer's next slot, and every reading of the playlist tops the slot up again once the
// renderer has moved on. A track carries its queue position as its item id, so the renderer's current item
// names where in the queue it is.
import { audioContentType } from '$lib/devices/audio-content-type';
import type { AvTransportController, LoadOptions } from '$lib/devices/avtransport-controller';
import type { DidlItemRecord } from '$lib/devices/didl';
import { STREAMING_DLNA_FEATURES } from '$lib/devices/dlna-protocol';
import { formatUpnpTime, parseUpnpTime } from '$lib/devices/upnp-time';
import { QUEUE_NAME, readJson } from './adapter-storage';
import type { ClientTrack, ExtraOptions, PlayerClient } from './player-client';

function storedQueue(): ClientTrack[] {
	const queue = readJson(QUEUE_NAME);
	return Array.isArray(queue) ? (queue as ClientTrack[]) : [];
}

/** The queue position of the renderer's current item: its own id when that still matches, else its address. */
export function queuePosition(queue: ClientTrack[], current: DidlItemRecord | undefined): number {
	if (!current) return -1;
	const byId = Number.parseInt(current.id, 10);
	if (queue[byId]?.href === current.href) return byId;
	return queue.findIndex(({ href }) => href === current.href);
}

/** "0:00:05" as most renderers write it, in the two-digit form the page shows. */
function twoDigitTime(text: string): string {
	const seconds = parseUpnpTime(text);
	return Number.isNaN(seconds) ? text : formatUpnpTime(seconds);
}

export function createAvTransportClient(
	controller: AvTransportController,
	extraOptions: ExtraOptions
): PlayerClient {
	const options = (track: ClientTrack, position: number): LoadOptions => ({
		...extraOptions,
		contentType: audioContentType(track) ?? 'audio/flac',
		dlnaFeatures: STREAMING_DLNA_FEATURES,
		itemId: String(position)
	});

	async function load(tracks: ClientTrack[], position: number, autoplay: boolean): Promise<void> {
		const track = tracks[position];
		if (!track?.href) return;
		await controller.load(track.href, track, { ...options(track, position), autoplay });
		await fillNextSlot(tracks, position, undefined);
	}

	/** A renderer without a next slot plays one track at a time; that is not a failure of the action. */
	async function fillNextSlot(
		tracks: ClientTrack[],
		position: number,
		next: DidlItemRecord | undefined
	): Promise<void> {
		const upcoming = tracks[position + 1];
		if (!upcoming?.href || next?.href === upcoming.href) return;
		try {
			await controller.queueNext(upcoming.href, upcoming, options(upcoming, position + 1));
		} catch (error) {
			console.warn('AVTRANSPORT | Next track not queued |', (error as Error).message);
		}
	}

	return {
		name: controller.name,
		isNative: false,
		play: () => controller.play(),
		pause: () => controller.pause(),
		stop: () => controller.stop(),
		seek: (seconds) => controller.seek(seconds),
		seekIndex: (index) => load(storedQueue(), index, true),
		async setPlaylist(tracks, index = 0, autoPlay = true) {
			if (tracks.length === 0) return controller.stop();
			await load(tracks, index, autoPlay);
		},
		async addToPlaylist() {
			const { current, next } = await controller.getMediaInfo();
			const queue = storedQueue();
			const position = queuePosition(queue, current);
			if (position >= 0) await fillNextSlot(queue, position, next);
		},
		getVolume: () => controller.getVolume(),
		setVolume: (volume) => controller.setVolume(volume),
		getTransportInfo: () => controller.getTransportInfo(),
		async getPositionInfo() {
			const { RelTime, TrackDuration } = await controller.getPositionInfo();
			return { RelTime: twoDigitTime(RelTime), TrackDuration: twoDigitTime(TrackDuration) };
		},
		async getMediaInfo() {
			const { current } = await controller.getMediaInfo();
			if (!current) return { current: null, player: '', playlist: '', device: '' };
			const { player = '', playlist = '', device = '', ...track } = current;
			return { current: track, player, playlist, device };
		},
		async getPlaylist() {
			const { current, next } = await controller.getMediaInfo();
			const queue = storedQueue();
			const position = queuePosition(queue, current);
			if (position >= 0) await fillNextSlot(queue, position, next);
			// A renderer with nothing loaded has lost the queue: the adapter hands it over again.
			const ids = current ? queue.map((_, i) => i + 1) : [];
			return { ids, currentId: position + 1, index: position };
		}
	};
}
