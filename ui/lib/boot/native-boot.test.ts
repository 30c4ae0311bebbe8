// The native boot steps against a fake host: their order, which failures stop the rest, and what is logged.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { StoragePaths } from '$lib/db/storage-paths.svelte';
import { installFakeHost, type FakeCommand, type FakeHost } from '$lib/platform/native/fake-host';
import { SMB_PROXY_DEFAULT_URL, SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { bootCommands, failWith, proxyUrl } from './fake-boot-host';
import { nativeBoot } from './native-boot';

const noLanAddress = 'Failed to get LAN IP: No LAN IP found';

const refuse = (path: string) => (args: Record<string, unknown>) => {
	if (args.path === path) throw `forbidden path: ${path}`;
	return null;
};

let host: FakeHost;
let logs: [string, ...unknown[]][];

beforeEach(async () => {
	logs = [];
	for (const level of ['info', 'warn', 'error'] as const) {
		vi.spyOn(console, level).mockImplementation((...args) => logs.push([level, ...args]));
	}
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	host = installFakeHost(bootCommands());
	await clearLibraries();
	localStorage.clear();
	StoragePaths.setBackupFolderPath(null);
	SmbProxyEndpoint.baseUrl = SMB_PROXY_DEFAULT_URL;
	addLibrary({
		libraryId: 'old',
		type: 'filesystem',
		rootPath: '/music/old',
		importedAt: '2020-01-01 00:00'
	});
	addLibrary({
		libraryId: 'new',
		type: 'filesystem',
		rootPath: '/music/new',
		importedAt: '2024-01-01 00:00'
	});
	addLibrary({ libraryId: 'nas', type: 'dlna', enabled: true });
	host.uninstall();
	logs = [];
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

/** The commands that mark each step, in the order they were sent. */
const steps = () =>
	host.calls
		.filter(({ cmd }) => !cmd.startsWith('plugin:path') && !cmd.startsWith('plugin:secrets'))
		.map(({ cmd, args }) =>
			cmd === 'allow_folder' || cmd === 'plugin:fs|mkdir' ? `${cmd} ${args.path}` : cmd
		);

const allSteps = [
	'plugin:fs|mkdir /data/covers',
	'plugin:fs|mkdir /data/tracks',
	'plugin:fs|mkdir /data/exports',
	'plugin:fs|mkdir /data/logs',
	'allow_folder /music/old',
	'allow_folder /music/new',
	'allow_folder /data/exports',
	'start_smb_proxy',
	'is_sandboxed',
	'plugin:deep-link|is_registered'
];
const withoutMkdir = allSteps.slice(4);

const grantLogs: [string, string][] = [
	['info', 'NATIVE BOOT | Restoring permissions for libraries.'],
	['info', 'NATIVE BOOT | Restoring permissions for backup folder...']
];
const proxyLogs: [string, ...unknown[]][] = [
	['info', 'SMB PROXY | Started |', { proxyUrl }],
	['info', 'SMB: No libraries to register credentials'],
	['info', 'NATIVE BOOT | SMB Proxy started |', proxyUrl]
];
const schemeLog: [string, ...unknown[]] = ['info', 'NATIVE BOOT | Scheme registered:', { registered: true }];

interface BootCase {
	name: string;
	overrides: Record<string, FakeCommand>;
	sent: string[];
	logged: unknown[][];
}

describe('nativeBoot', () => {
	it.each<BootCase>([
		{
			name: 'every step working',
			overrides: {},
			sent: allSteps,
			logged: [...grantLogs, ...proxyLogs, schemeLog]
		},
		{
			name: 'a library grant failing',
			overrides: { allow_folder: refuse('/music/old') },
			sent: allSteps,
			logged: [...grantLogs, ...proxyLogs, schemeLog]
		},
		{
			name: 'the backup folder grant failing',
			overrides: { allow_folder: refuse('/data/exports') },
			sent: allSteps,
			logged: [
				...grantLogs,
				['error', 'NATIVE BOOT | Backup folder permission restore failed:', 'forbidden path: /data/exports'],
				...proxyLogs,
				schemeLog
			]
		},
		{
			name: 'the SMB proxy failing to start',
			overrides: { start_smb_proxy: failWith(noLanAddress) },
			sent: allSteps,
			logged: [...grantLogs, ['warn', 'NATIVE BOOT | SMB proxy failed to start:', noLanAddress], schemeLog]
		},
		{
			name: 'a sandbox',
			overrides: { is_sandboxed: () => true },
			sent: allSteps.slice(0, -1),
			logged: [
				...grantLogs,
				...proxyLogs,
				['info', 'NATIVE BOOT | Scheme registration skipped (sandboxed environment)']
			]
		},
		{
			name: 'the scheme query failing',
			overrides: { 'plugin:deep-link|is_registered': failWith('D-Bus error') },
			sent: allSteps,
			logged: [
				...grantLogs,
				...proxyLogs,
				['warn', 'NATIVE BOOT | Scheme registration issue:', 'D-Bus error']
			]
		}
	])('with $name runs every step and logs what it says', async ({ overrides, sent, logged }) => {
		host = installFakeHost(bootCommands(overrides));
		await nativeBoot();
		await vi.waitFor(() => expect(logs).toHaveLength(logged.length));
		expect(logs).toEqual(logged);
		expect(steps()).toEqual(sent);
	});

	it.each([
		['the folder creation', { 'plugin:fs|mkdir': failWith('Permission denied') }, 'Permission denied', []],
		['the data paths', { 'plugin:path|resolve_directory': failWith('No home') }, 'No home', []],
		['the sandbox query', { is_sandboxed: failWith('Broken') }, 'Broken', withoutMkdir.slice(0, -1)]
	])('stops at %s failing, skipping the steps after it', async (_name, overrides, reason, sentAfterMkdir) => {
		host = installFakeHost(bootCommands(overrides));
		await expect(nativeBoot()).rejects.toBe(reason);
		expect(steps().filter((step) => !step.startsWith('plugin:fs|mkdir'))).toEqual(sentAfterMkdir);
	});

	it('restores a chosen backup folder rather than the default one', async () => {
		StoragePaths.setBackupFolderPath('/backups');
		host = installFakeHost(bootCommands());
		await nativeBoot();
		expect(steps()).toContain('allow_folder /backups');
		expect(steps()).not.toContain('allow_folder /data/exports');
	});

	it('says nothing of library grants when there is no local-folder library', async () => {
		await clearLibraries();
		host = installFakeHost(bootCommands());
		await nativeBoot();
		expect(logs).not.toContainEqual(grantLogs[0]);
		expect(steps()).toEqual(allSteps.filter((step) => !step.startsWith('allow_folder /music')));
	});
});
