// The local-data folders and the files named in them, against a stand-in host.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	createDataFolders,
	getSyncExportPath,
	trackFileExists,
	trackFileUrl,
	writeCoverFile
} from './app-files';

let host: FakeHost;
const files = new Set<string>();

beforeEach(() => {
	host = installFakeHost({
		'plugin:path|resolve_directory': () => '/data',
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
		'plugin:fs|mkdir': () => null,
		'plugin:fs|exists': ({ path }) => files.has(path as string)
	});
	vi.spyOn(console, 'debug').mockImplementation(() => {});
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
	files.clear();
});

describe('app files', () => {
	it('creates the four folders in order, each with its parents', async () => {
		await createDataFolders();
		const made = host.calls.filter((call) => call.cmd === 'plugin:fs|mkdir').map((call) => call.args);
		expect(made).toEqual(
			['covers', 'tracks', 'exports', 'logs'].map((folder) => ({ path: `/data/${folder}`, recursive: true }))
		);
		expect(console.debug).toHaveBeenCalledWith('App Local Data Path:', '/data');
	});

	it('names offline copies by track id, kept inside the tracks folder', async () => {
		files.add('/data/tracks/track-1');
		expect(await trackFileExists('track-1')).toBe(true);
		expect(await trackFileUrl('track-../../x')).toBe('file:///data/tracks/track-%2E%2E%2F%2E%2E%2Fx');
	});

	it('refuses a cover name that would leave the covers folder, before writing', async () => {
		await expect(writeCoverFile({ filename: '../escape.jpg', data: new Uint8Array() })).rejects.toThrow(
			'Invalid file name'
		);
		expect(host.calls.some((call) => call.cmd.startsWith('plugin:fs'))).toBe(false);
	});

	it('puts the sync payload in the exports folder', async () => {
		expect(await getSyncExportPath()).toEqual({
			fullPath: '/data/exports/sync-database.json',
			folder: '/data/exports'
		});
	});
});
