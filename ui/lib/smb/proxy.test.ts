// Restarting the SMB proxy: stop and start, the base URL it reports, and every SMB library's login handed over.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries, getLibrary, type LibraryInput } from '$lib/db/library-registry.svelte';
import { installFakeHost, type FakeCommand, type FakeHost } from '$lib/platform/native/fake-host';
import { restartSmbProxy } from './proxy';
import { SMB_PROXY_DEFAULT_URL, SmbProxyEndpoint } from './proxy-endpoint.svelte';

const proxyUrl = 'http://10.0.0.7:41236';
const secrets = new Map<string, string>();
let host: FakeHost;
let logged: unknown[][];

function hostWith(overrides: Record<string, FakeCommand> = {}): FakeHost {
	return installFakeHost({
		stop_smb_proxy: () => true,
		start_smb_proxy: () => proxyUrl,
		register_smb_credentials: () => null,
		'plugin:secrets|get': ({ key }) => secrets.get(key as string) ?? null,
		'plugin:secrets|delete': () => null,
		...overrides
	});
}

function addSmb(record: LibraryInput, password?: string) {
	addLibrary({ type: 'smb', share: 'music', ...record });
	if (password !== undefined) secrets.set(`library-password:${record.libraryId}`, password);
}

beforeEach(async () => {
	host = hostWith();
	await clearLibraries();
	host.uninstall();
	localStorage.clear();
	secrets.clear();
	SmbProxyEndpoint.baseUrl = SMB_PROXY_DEFAULT_URL;
	logged = [];
	for (const level of ['log', 'debug', 'info', 'warn', 'error'] as const) {
		vi.spyOn(console, level).mockImplementation((...args) => logged.push(args));
	}
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

const commands = () => host.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith('plugin:'));
const registered = () =>
	host.calls.filter((call) => call.cmd === 'register_smb_credentials').map((call) => call.args);

describe('restartSmbProxy', () => {
	it.each([
		[{}, ['stop_smb_proxy', 'start_smb_proxy']],
		[{ stop: true }, ['stop_smb_proxy', 'start_smb_proxy']],
		[{ stop: false }, ['start_smb_proxy']]
	])(
		'with %j sends %j, keeps the reported URL and says there is nothing to register',
		async (options, sent) => {
			host = hostWith();
			await expect(restartSmbProxy(options)).resolves.toBe(proxyUrl);
			expect(commands()).toEqual(sent);
			expect(SmbProxyEndpoint.baseUrl).toBe(proxyUrl);
			expect(logged).toContainEqual(['SMB: No libraries to register credentials']);
		}
	);

	it('rejects with a failing start before registering anything', async () => {
		const failure = { message: 'No LAN address', source: 'network', context: 'smb_scan' };
		addSmb({ libraryId: 'nas', host: '192.168.1.2' }, 'secret');
		host = hostWith({
			start_smb_proxy: () => {
				throw failure;
			}
		});
		await expect(restartSmbProxy({ stop: false })).rejects.toEqual(failure);
		expect(commands()).toEqual(['start_smb_proxy']);
		expect(SmbProxyEndpoint.baseUrl).toBe(SMB_PROXY_DEFAULT_URL);
		expect(getLibrary('nas').proxyAvailable).toBeUndefined();
	});

	it('registers every SMB library, enabled or not, with the host it is reachable on', async () => {
		addSmb({ libraryId: 'lan', host: '192.168.1.2', username: 'ann', port: 4445, enabled: true }, 'pw-lan');
		addSmb({ libraryId: 'off', host: '192.168.1.3', enabled: false });
		addSmb(
			{
				libraryId: 'tail',
				host: '192.168.1.4',
				tailscaleIp: '100.64.0.4',
				lanAvailable: false,
				tailscaleAvailable: true,
				username: 'bob'
			},
			'pw-tail'
		);
		addSmb({ libraryId: 'both-down', host: '192.168.1.5', lanAvailable: false, tailscaleAvailable: false });
		addLibrary({ libraryId: 'folder', type: 'filesystem', rootPath: '/music' });
		host = hostWith();
		await expect(restartSmbProxy({ stop: false })).resolves.toBe(proxyUrl);
		expect(registered()).toEqual([
			{
				libraryId: 'lan',
				host: '192.168.1.2',
				share: 'music',
				username: 'ann',
				password: 'pw-lan',
				port: 4445
			},
			{ libraryId: 'off', host: '192.168.1.3', share: 'music', username: '', password: '' },
			{ libraryId: 'tail', host: '100.64.0.4', share: 'music', username: 'bob', password: 'pw-tail' },
			{ libraryId: 'both-down', host: '192.168.1.5', share: 'music', username: '', password: '' }
		]);
		for (const id of ['lan', 'off', 'tail', 'both-down']) expect(getLibrary(id).proxyAvailable).toBe(true);
		expect(JSON.stringify(logged)).not.toMatch(/pw-/);
	});

	it('collects every failed library, marks it unserved, and still registers the others', async () => {
		addSmb({ libraryId: 'good', host: '192.168.1.2' }, 'pw-good');
		addSmb({ libraryId: 'no-tail', host: '192.168.1.3', lanAvailable: false, tailscaleAvailable: true });
		addSmb({ libraryId: 'refused', host: '192.168.1.4' }, 'pw-refused');
		host = hostWith({
			register_smb_credentials: ({ libraryId }) => {
				if (libraryId === 'refused') throw { message: 'Bad share', source: 'smb', context: 'smb_scan' };
				return null;
			}
		});
		await expect(restartSmbProxy({ stop: false })).rejects.toThrow(
			'SMB proxy credentials failed: no-tail: SMB tailscale host is missing: no-tail, refused: Bad share'
		);
		expect(registered().map((args) => args.libraryId)).toEqual(['good', 'refused']);
		expect(['good', 'no-tail', 'refused'].map((id) => getLibrary(id).proxyAvailable)).toEqual([
			true,
			false,
			false
		]);
		expect(JSON.stringify(logged)).not.toMatch(/pw-/);
	});
});
