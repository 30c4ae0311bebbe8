// The availability checks against real loopback HTTP servers (a DLNA server's port, the SMB proxy)
// and real folders, reached through a host stand-in that carries the page's HTTP service over Node's.
import 'fake-indexeddb/auto';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries, getLibrary } from '$lib/db/library-registry.svelte';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { ConnectivityState } from './connectivity.svelte';
import { isLibraryAvailable, isLibraryUsable, runConnectivityChecks } from './library-availability';
import { installFakeHost, type FakeHost } from './native/fake-host';
import {
	bridgedCalls,
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from './native/test-http';

const DLNA_UP = '127.77.0.2';
const DLNA_FAILING = '127.77.0.3';

const servers: LoopbackServer[] = [];

/** Shares by host: what check_smb_connectivity answers for each, as the native command would. */
const shares: Record<string, { needsLogin: boolean }> = {};
let proxyRegistered = new Set<string>();
let proxyUp = true;
let host: FakeHost;
let folder: string;

beforeAll(async () => {
	const proxy = await serveLoopback((req, res) => {
		if (!proxyUp) return req.socket.destroy();
		const id = decodeURIComponent(req.url!.slice('/smb/'.length));
		res.setHeader('content-type', 'application/json');
		res.end(JSON.stringify({ status: proxyRegistered.has(id) ? 'ok' : 'unknown' }));
	});
	servers.push(
		await serveLoopback((_req, res) => res.end(), { host: DLNA_UP, port: 8200 }),
		await serveLoopback(
			(_req, res) => {
				res.statusCode = 503;
				res.end();
			},
			{ host: DLNA_FAILING, port: 8200 }
		),
		proxy
	);
	SmbProxyEndpoint.baseUrl = proxy.url;

	bridgeNativeHttp();
	host = installFakeHost({
		...nativeHttpMessages,
		'plugin:fs|exists': ({ path }) => existsSync(path as string),
		'plugin:secrets|get': () => null,
		'plugin:secrets|delete': () => null,
		check_smb_connectivity: ({ host: address, username }) => {
			const share = shares[address as string];
			if (!share) return { status: 'error', code: 'network_unreachable', access: null };
			if (share.needsLogin && username === undefined)
				return { status: 'ok', code: null, access: 'credentials_required' };
			return { status: 'ok', code: null, access: username === undefined ? 'anonymous' : 'authenticated' };
		}
	});
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterAll(async () => {
	host.uninstall();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	await Promise.all(servers.map((server) => server.close()));
});

beforeEach(async () => {
	await clearLibraries();
	folder = mkdtempSync(join(tmpdir(), 'halvix-library-'));
	proxyRegistered = new Set();
	proxyUp = true;
	for (const key of Object.keys(shares)) delete shares[key];
	ConnectivityState.override = undefined;
	ConnectivityState.isRawOnline = true;
});

afterEach(() => rmSync(folder, { recursive: true, force: true }));

describe('runConnectivityChecks', () => {
	it('follows a local folder that is removed, online or not', async () => {
		addLibrary({ libraryId: 'fs-1', type: 'filesystem', enabled: true, rootPath: folder });
		await runConnectivityChecks();
		expect(isLibraryAvailable('fs-1')).toBe(true);
		rmSync(folder, { recursive: true });
		await runConnectivityChecks();
		expect(getLibrary('fs-1').pathAvailable).toBe(false);
		expect(isLibraryAvailable('fs-1')).toBe(false);
	});

	it.each([
		[
			'answering on its LAN address, no VPN address',
			{ ip: DLNA_UP },
			{ lanAvailable: true, tailscaleAvailable: false },
			true
		],
		[
			'failing on LAN, answering on VPN',
			{ ip: DLNA_FAILING, tailscaleIp: DLNA_UP },
			{ lanAvailable: false, tailscaleAvailable: true },
			true
		],
		['without addresses', {}, { lanAvailable: false, tailscaleAvailable: false }, false],
		['with an address that is not a host', { ip: `${DLNA_UP}/x?` }, { lanAvailable: false }, false]
	])('probes a DLNA server %s', async (_case, addresses, fields, available) => {
		addLibrary({ libraryId: 'dlna-1', type: 'dlna', enabled: true, ...addresses });
		await runConnectivityChecks();
		expect(getLibrary('dlna-1')).toMatchObject(fields);
		expect(isLibraryAvailable('dlna-1')).toBe(available);
	});

	it.each([
		[
			'anonymous share, registered with the proxy',
			{ host: 'nas' },
			{ nas: false },
			true,
			{ proxyAvailable: true, lanAvailable: true, tailscaleAvailable: false },
			true
		],
		[
			'share needing a login, no user name',
			{ host: 'nas' },
			{ nas: true },
			false,
			{ proxyAvailable: false, lanAvailable: false },
			false
		],
		[
			'LAN down, VPN answering',
			{ host: 'down', tailscaleIp: 'vpn', username: 'me' },
			{ vpn: true },
			false,
			{ lanAvailable: false, tailscaleAvailable: true },
			true
		]
	])('probes an SMB share: %s', async (_case, fields, hosts, registered, expected, available) => {
		for (const [address, needsLogin] of Object.entries(hosts)) shares[address] = { needsLogin };
		if (registered) proxyRegistered.add('smb-1');
		addLibrary({ libraryId: 'smb-1', type: 'smb', enabled: true, share: 'music', ...fields });
		await runConnectivityChecks();
		expect(getLibrary('smb-1')).toMatchObject(expected);
		expect(isLibraryAvailable('smb-1')).toBe(available);
	});

	// The check runs every few seconds for every share: its small answer comes with its head.
	it('asks the proxy whether it serves a share in one call to the host', async () => {
		shares.nas = { needsLogin: false };
		proxyRegistered.add('smb-1');
		addLibrary({ libraryId: 'smb-1', type: 'smb', enabled: true, host: 'nas', share: 'music' });
		const since = bridgedCalls.length;
		await runConnectivityChecks();
		expect(getLibrary('smb-1')).toMatchObject({ proxyAvailable: true });
		expect(bridgedCalls.slice(since)).toEqual(['plugin:http|fetch']);
	});

	it('writes no SMB field while the proxy does not answer, and checks the others', async () => {
		proxyUp = false;
		shares.nas = { needsLogin: false };
		addLibrary({
			libraryId: 'smb-1',
			type: 'smb',
			enabled: true,
			host: 'nas',
			share: 'music',
			lanAvailable: false
		});
		addLibrary({ libraryId: 'fs-1', type: 'filesystem', enabled: true, rootPath: folder });
		await runConnectivityChecks();
		expect(getLibrary('smb-1')).toEqual({
			libraryId: 'smb-1',
			type: 'smb',
			enabled: true,
			host: 'nas',
			share: 'music',
			lanAvailable: false
		});
		expect(getLibrary('fs-1').pathAvailable).toBe(true);
	});

	it('leaves disabled libraries unchecked', async () => {
		addLibrary({ libraryId: 'fs-1', type: 'filesystem', rootPath: folder });
		await runConnectivityChecks();
		expect(getLibrary('fs-1')).not.toHaveProperty('pathAvailable');
	});
});

describe('isLibraryAvailable and isLibraryUsable', () => {
	it('counts network libraries unavailable while the page is offline, local folders not', () => {
		addLibrary({ libraryId: 'dlna-1', type: 'dlna', enabled: true, lanAvailable: true });
		addLibrary({ libraryId: 'fs-1', type: 'filesystem', enabled: true, pathAvailable: true });
		ConnectivityState.override = 'offline';
		expect(isLibraryAvailable('dlna-1')).toBe(false);
		expect(isLibraryAvailable('fs-1')).toBe(true);
	});

	it('counts a disabled library unusable whatever its fields say', () => {
		addLibrary({
			libraryId: 'smb-1',
			type: 'smb',
			lanAvailable: true,
			tailscaleAvailable: true,
			proxyAvailable: true
		});
		expect(isLibraryAvailable('smb-1')).toBe(true);
		expect(isLibraryUsable('smb-1')).toBe(false);
	});

	it.each([
		['', 'libraryId is required'],
		['none', 'CRITICAL | Library not found | id: none']
	])('refuses %j', (libraryId, message) => {
		expect(() => isLibraryAvailable(libraryId)).toThrow(message);
		expect(() => isLibraryUsable(libraryId)).toThrow(message);
	});
});
