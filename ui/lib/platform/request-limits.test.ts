// Each outside lookup and probe ends within the time it means, over the stand-in of the native HTTP service
// and its clocks: against a server that takes the connection and stays silent, and against one that
// answers and then trickles a byte a second for ever. Tag reads and MusicBrainz lookups bound each silence,
// and each request in all.
// An outside JSON answer that never ends fails past a few MiB.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { lookupCoverArtRelease } from '$lib/covers/archive-client';
import { searchMusicBrainz } from '$lib/musicbrainz/client';
import { lookupLyrics } from '$lib/playback/lyrics-lookup';
import { readTrackTags } from '$lib/ingest/tags/read-track-tags';
import { isSmbProxyHealthy } from '../../routes/app/library/[libraryId]/proxy-health';
import { errorMessage } from './native/errors';
import { installFakeHost, type FakeHost } from './native/fake-host';
import {
	bridgeNativeHttp,
	endless,
	nativeHttpMessages,
	passTime,
	serveLoopback,
	staysSilent,
	trickles,
	useFakeClock,
	type LoopbackServer
} from './native/test-http';
import { OUTSIDE_JSON_MAX_BYTES } from './outside-json';
import { services } from './settings';

let host: FakeHost;
let server: LoopbackServer | undefined;
const settings = { ...services };

beforeEach(() => {
	bridgeNativeHttp();
	host = installFakeHost(nativeHttpMessages);
	useFakeClock();
});

afterEach(async () => {
	vi.useRealTimers();
	host.uninstall();
	vi.unstubAllGlobals();
	Object.assign(services, settings);
	await server?.close();
});

/** A server of the kind, and a wait for its first request, the fake clock moving meanwhile (a request may
 * wait its turn behind a gate of its own). */
async function serve(kind: typeof staysSilent) {
	let reached = false;
	server = await serveLoopback((request, response) => {
		reached = true;
		kind(request, response);
	});
	const arrived = async () => {
		while (!reached) await passTime(100);
	};
	return { url: server.url, arrived };
}

/** What the caller ends with: its answer, or its failure's text. */
const outcome = (call: Promise<unknown>) => call.then((value) => value, errorMessage);

const servers = [
	['stays silent', staysSilent],
	['trickles', trickles]
] as const;

describe.each([
	[
		'a lyrics lookup',
		15_000,
		(url: string) => {
			services.lrclib = url;
			return lookupLyrics({ artist: 'Some One', title: 'Some Song' });
		}
	],
	['the SMB proxy health check', 2_000, (url: string) => isSmbProxyHealthy(url)]
])('%s', (_, bound, call) => {
	it.each(servers)(`ends within ${bound} ms when the server %s`, async (_, kind) => {
		const { url, arrived } = await serve(kind);
		const ended = outcome(call(url));
		await arrived();
		await passTime(bound);
		const result = await ended;
		if (typeof result === 'boolean') expect(result).toBe(false);
		else expect(result).toContain(`no complete answer within ${bound} ms`);
	});
});

// A large answer over a slow link takes long to come whole; only its silences are held short.
describe.each([
	[
		'a tag read',
		(url: string) => readTrackTags({ href: `${url}/a.flac`, sourceType: 'dlna', sourceRef: 'a.flac' }),
		15_000,
		120_000
	],
	[
		'a MusicBrainz lookup',
		(url: string) => {
			services.musicbrainzApi = url;
			return searchMusicBrainz('release-group', 'releasegroup:"Tidewater"');
		},
		4_000,
		60_000
	]
])('%s', (_, call, silence, whole) => {
	it.each([
		['stays silent', silence, staysSilent, `nothing received for ${silence} ms`],
		['trickles', whole, trickles, `no complete answer within ${whole} ms`]
	])('of a server that %s ends within %i ms', async (_, bound, kind, failure) => {
		const { url, arrived } = await serve(kind);
		const ended = outcome(call(url));
		await arrived();
		await passTime(bound);
		expect(await ended).toContain(failure);
	});
});

describe.each([
	[
		'a lyrics lookup',
		(url: string) => {
			services.lrclib = url;
			return lookupLyrics({ artist: 'Some One', title: 'Some Song' });
		}
	],
	[
		'a MusicBrainz lookup',
		(url: string) => {
			services.musicbrainzApi = url;
			return searchMusicBrainz('release-group', 'releasegroup:"Tidewater"');
		}
	],
	[
		'a Cover Art Archive lookup',
		(url: string) => {
			services.coverArtArchive = url;
			return lookupCoverArtRelease('0f1a2b3c-0000-4000-8000-000000000001');
		}
	]
])('%s', (_, call) => {
	it(`takes no more than ${OUTSIDE_JSON_MAX_BYTES} bytes of an answer that never ends`, async () => {
		const { url, arrived } = await serve(endless);
		const ended = outcome(call(url));
		await arrived();
		expect(await ended).toContain(`the body is longer than ${OUTSIDE_JSON_MAX_BYTES} bytes`);
	});
});
