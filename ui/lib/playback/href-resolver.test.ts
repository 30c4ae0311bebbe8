// Playable URLs of library tracks, per library type and reachable address, and the offline copy's precedence.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { resolveTrackHref } from './href-resolver';
import { markOffline } from './offline-marks.svelte';
import { addRenderer, resetRenderers, selectRenderer } from './renderers.svelte';

const DATA = '/home/u/.local/share/halvix';
let files: Set<string>;
let host: FakeHost;

beforeEach(async () => {
	localStorage.clear();
	await clearAllTables();
	await clearLibraries();
	resetRenderers();
	files = new Set();
	host = installFakeHost({
		'plugin:path|resolve_directory': () => DATA,
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
		'plugin:fs|exists': ({ path }) => files.has(path as string),
		'plugin:secrets|delete': () => null
	});
});
afterEach(() => host.uninstall());

async function libraryTrack(library: Record<string, unknown>, fields: Record<string, unknown> = {}) {
	addLibrary({ libraryId: 'L1', ...library } as never);
	await db.albums.put(album('a1', { libraryId: 'L1', libraryIds: ['L1'] }));
	const row = track('t1', 'a1', { title: 'Intro', ...fields });
	await db.tracks.put(row);
	return row;
}

describe('resolveTrackHref', () => {
	const smbRef = { sourceRef: 'Artist/Best Of #1/01 Intro?.flac' };
	it.each([
		{ library: { type: 'filesystem', pathAvailable: true }, href: 'file:///music/t1.flac' },
		{
			library: { type: 'smb', lanAvailable: false, tailscaleAvailable: true },
			fields: smbRef,
			href: 'http://192.168.1.20:41236/smb/L1/Artist/Best%20Of%20%231/01%20Intro%3F.flac'
		},
		{
			library: {
				type: 'dlna',
				lanAvailable: true,
				tailscaleAvailable: true,
				ip: '10.0.0.5',
				tailscaleIp: '100.1.1.1'
			},
			fields: { sourceRef: '64$1' },
			href: 'http://10.0.0.5:8200/MediaItems/64$1'
		},
		{
			library: {
				type: 'dlna',
				lanAvailable: false,
				tailscaleAvailable: true,
				ip: '10.0.0.5',
				tailscaleIp: '100.1.1.1'
			},
			fields: { sourceRef: '64$1' },
			href: 'http://100.1.1.1:8200/MediaItems/64$1'
		}
	])('resolves a $library.type track to $href', async ({ library, fields, href }) => {
		SmbProxyEndpoint.baseUrl = 'http://192.168.1.20:41236';
		const row = await libraryTrack(library, fields);
		expect(await resolveTrackHref(row)).toEqual({ ...row, href });
	});

	it.each([
		{
			library: { type: 'filesystem' },
			error: 'Cannot resolve track "Intro": Filesystem path is currently unavailable.'
		},
		{
			library: { type: 'smb', lanAvailable: false },
			error: 'Cannot resolve track "Intro": SMB library is unreachable (LAN: false, Tailscale: undefined)'
		},
		{
			library: { type: 'dlna', tailscaleAvailable: false },
			error: 'Cannot resolve track "Intro": DLNA library is unreachable (LAN: false, Tailscale: false)'
		},
		{ library: { type: 'ftp' }, error: 'Unsupported library type: "ftp" for track: t1' }
	])('refuses a $library.type track: $error', async ({ library, error }) => {
		const row = await libraryTrack(library);
		await expect(resolveTrackHref(row)).rejects.toThrow(error);
	});

	it('refuses a track no album holds', async () => {
		await expect(resolveTrackHref(track('t9', 'gone'))).rejects.toThrow('Album not found for track: t9');
	});

	it('plays an offline copy on the local renderer only, and only while its file exists', async () => {
		const row = await libraryTrack({ type: 'filesystem', pathAvailable: true });
		await markOffline({ itemId: 't1', type: 'track' });
		expect((await resolveTrackHref(row)).href).toBe('file:///music/t1.flac');

		files.add(`${DATA}/tracks/t1`);
		const copy = await resolveTrackHref(row);
		expect(copy.href).toMatch(new RegExp(`^file://${DATA}/tracks/`));

		addRenderer({ location: 'http://127.0.0.1:9/d.xml', friendlyName: 'Kitchen', deviceType: 'x' });
		selectRenderer({ rendererHref: 'http://127.0.0.1:9/d.xml' });
		expect((await resolveTrackHref(row)).href).toBe('file:///music/t1.flac');
	});
});
