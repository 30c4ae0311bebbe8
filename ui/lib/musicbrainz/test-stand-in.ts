// Test support: the loopback MusicBrainz and Cover Art Archive stand-in for one test file, with the page's
// service settings pointed at it and the native HTTP service carried over Node's own client, and the
// album whose similar-album searches the stand-in answers.
import { afterAll, beforeAll, vi } from 'vitest';
import { startMusicBrainzStandIn } from '../../../scripts/musicbrainz-stand-in.mjs';
import { album } from '$lib/db/test-rows';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { bridgeNativeHttp, nativeHttpMessages } from '$lib/platform/native/test-http';
import { services } from '$lib/platform/settings';

/** A folk album from a known year and country, so that all three similar-album searches are sent. */
export const folkSeed = album('a1', {
	title: 'Tidewater',
	albumartist: 'Nobody Known',
	genre: 'folk',
	year: 2000,
	releasecountry: 'GB'
} as object);

export type MusicBrainzStandIn = Awaited<ReturnType<typeof startMusicBrainzStandIn>>;

/**
 * Starts the stand-in before the file's tests and stops it after them. The stand-in itself only exists
 * once they begin, so what is returned reaches it through the file's lifetime.
 */
export function useMusicBrainzStandIn(): Omit<MusicBrainzStandIn, 'close' | 'setReachable'> {
	let standIn: MusicBrainzStandIn;
	let host: FakeHost;
	beforeAll(async () => {
		standIn = await startMusicBrainzStandIn();
		services.musicbrainzApi = standIn.musicbrainzApi;
		services.coverArtArchive = standIn.coverArtArchive;
		bridgeNativeHttp();
		host = installFakeHost({ ...nativeHttpMessages });
	});
	afterAll(async () => {
		host.uninstall();
		vi.unstubAllGlobals();
		await standIn.close();
	});
	return {
		get musicbrainzApi() {
			return standIn.musicbrainzApi;
		},
		get coverArtArchive() {
			return standIn.coverArtArchive;
		},
		get requests() {
			return standIn.requests;
		},
		throttle: (times, retryAfter) => standIn.throttle(times, retryAfter),
		fail: (times, status) => standIn.fail(times, status),
		trickle: (times, pieces, gapMs) => standIn.trickle(times, pieces, gapMs)
	};
}
