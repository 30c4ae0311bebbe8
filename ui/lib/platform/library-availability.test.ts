// The availability checks against real loopback HTTP servers (a DLNA server's port, the SMB proxy)
// and real folders, reached through a host stand-in that carries the page's HTTP service over Node's.
import 'fake-indexeddb/auto';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries, getLibrary } from '$lib/db/library-registry.svelte';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { ConnectivityState } from './connectivity.svelte';
import { isLibraryAvailable, isLibraryUsable, runConnectivityChecks } from './library-availability';
import { installFakeHost, type FakeHost } from './native/fake-host';

const DLNA_UP = '127.77.0.2';
const DLNA_FAILING = '127.77.0.3';

const servers: Server[] = [];
function serve(host: string, port: number, handler: Parameters<typeof createServer>[1]): Promise<number> {
	const server = createServer(handler);
	servers.push(server);
	return new Promise((resolve) =>
		server.listen(port, host, () => resolve((server.address() as { port: number }).port))
	);
}

/** Shares by host: what check_smb_connectivity answers for each, as the native command would. */
const shares: Record<string, { needsLogin: boolean }> = {};
let proxyRegistered = new Set<string>();
let proxyUp = true;
let host: FakeHost;
let folder: string;

beforeAll(async () => {
	await serve(DLNA_UP, 8200, (_req, res) => res.end());
	await serve(DLNA_FAILING, 8200, (_req, res) => {
		res.statusCode = 503;
		res.end();
	});
	const proxyPort = await serve('127.0.0.1', 0, (req, res) => {
		if (!proxyUp) return req.socket.destroy();
		const id = decodeURIComponent(req.url!.slice('/smb/'.length));
		res.setHeader('content-type', 'application/json');
		res.end(JSON.stringify({ status: proxyRegistered.has(id) ? 'ok' : 'unknown' }));
	});
	SmbProxyEndpoint.baseUrl = `http://127.0.0.1:${proxyPort}`;

	const realFetch = globalThis.fetch;
	const responses = new Map<number, Response>();
	const binary: Record<string, (args: Record<string, unknown>) => Promise<Response>> = {
		'plugin:http|fetch': async ({ rid, method, url, headers, timeoutMs }) => {
			try {
				const response = await realFetch(url as string, {
					method: method as string,
					headers: headers as [string, string][],
					signal: timeoutMs ? AbortSignal.timeout(timeoutMs as number) : undefined
				});
				responses.set(rid as number, response);
				const head = {
					rid,
					status: response.status,
					statusText: response.statusText,
					url,
					headers: [...response.headers]
				};
				return Response.json(head);
			} catch (error) {
				return Response.json(`Request failed: ${(error as Error).message}`, { status: 400 });
			}
		},
		'plugin:http|fetch_read_body': async ({ rid }) => {
			const bytes = await responses.get(rid as number)!.arrayBuffer();
			return new Response(bytes, { headers: { 'content-type': 'application/octet-stream' } });
		}
	};
	vi.stubGlobal('fetch', (url: string) => {
		const cmd = decodeURIComponent(url.slice('/__ipc/'.length, url.indexOf('?')));
		return binary[cmd](JSON.parse(decodeURIComponent(url.slice(url.indexOf('?args=') + 6))));
	});
	host = installFakeHost({
		'plugin:http|fetch_cancel_body': () => null,
		'plugin:http|fetch_cancel': () => null,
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
	await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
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
