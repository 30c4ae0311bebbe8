// The local-folder and SMB listings: folder entries under their source ids, a folder with "::" left out
// alone, the tracks of a folder's subtree, SMB hrefs through the proxy, and the lister chosen per folder.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { folder } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import type { ScannedFolder } from '$lib/platform/fs-scan';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { listFilesystemAlbumFolders, listFilesystemFolderTracks } from './filesystem-source';
import { getFolderTrackLister } from './folder-track-lister';
import { listSmbAlbumFolders, listSmbFolderTracks } from './smb-source';

const scanned = (path: string, ...files: string[]): ScannedFolder => ({
	id: path,
	title: path.split('/').pop()!,
	path,
	items: files.map((name) => ({ id: `${path}/${name}`, title: name, path: `${path}/${name}` }))
});

let host: FakeHost;
function serveScan(folders: ScannedFolder[]) {
	host = installFakeHost({
		scan_filesystem: ({ onEvent }) => {
			for (const record of folders) host.send((onEvent as { __channel: number }).__channel, record);
			return { total_folders: folders.length, total_files: 0 };
		},
		scan_smb_share: () => ({ folders }),
		'plugin:secrets|get': () => 'pw'
	});
}

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(async () => {
	host?.uninstall();
	await clearAllTables();
	vi.restoreAllMocks();
});

describe('listFilesystemAlbumFolders', () => {
	it('lists each folder as an entry, counting them as they come, and leaves out one holding "::"', async () => {
		serveScan([scanned('/m/A', '1.mp3'), scanned('/m/x::y', '1.mp3'), scanned('/m/A/B', '1.mp3')]);
		const counts: number[] = [];
		const { results, errors } = await listFilesystemAlbumFolders({
			libraryId: 'lib',
			rootPath: '/m',
			onProgress: (n) => counts.push(n)
		});
		expect(counts).toEqual([1, 2, 3]);
		expect(results).toEqual([
			{
				id: '/m/A',
				sourceId: 'filesystem::lib::/m/A',
				title: 'A',
				path: '/m/A',
				libraryId: 'lib',
				sourceType: 'filesystem'
			},
			{
				id: '/m/A/B',
				sourceId: 'filesystem::lib::/m/A/B',
				title: 'B',
				path: '/m/A/B',
				libraryId: 'lib',
				sourceType: 'filesystem'
			}
		]);
		expect(errors.map(({ error }) => (error as Error).message)).toEqual([
			'nativeId must not contain "::": /m/x::y'
		]);
		expect(console.warn).toHaveBeenCalledWith('SCAN LIBRARY | Folder skipped |', {
			libraryId: 'lib',
			folder: '/m/x::y',
			error: 'nativeId must not contain "::": /m/x::y'
		});
	});

	it('lists the files of the folder and of every folder below it as tracks', async () => {
		serveScan([scanned('/m/A', '1.flac'), scanned('/m/A/CD2', '1.flac')]);
		const tracks = await listFilesystemFolderTracks({ sourceId: 'filesystem::lib::/m/A' });
		expect(host.calls[0].args.rootPath).toBe('/m/A');
		expect(tracks).toEqual([
			{
				id: '/m/A/1.flac',
				title: '1.flac',
				path: '/m/A/1.flac',
				href: 'file:///m/A/1.flac',
				sourceRef: '/m/A/1.flac',
				sourceTrackId: '/m/A/1.flac',
				sourceType: 'filesystem'
			},
			{
				id: '/m/A/CD2/1.flac',
				title: '1.flac',
				path: '/m/A/CD2/1.flac',
				href: 'file:///m/A/CD2/1.flac',
				sourceRef: '/m/A/CD2/1.flac',
				sourceTrackId: '/m/A/CD2/1.flac',
				sourceType: 'filesystem'
			}
		]);
	});
});

describe('SMB listings', () => {
	it('keeps each scanned folder with its files, and reads tracks from the stored record', async () => {
		serveScan([scanned('Artist/A B', '01 #1.flac')]);
		vi.spyOn(console, 'info').mockImplementation(() => {});
		const { results } = await listSmbAlbumFolders({
			libraryId: 'smb-1',
			host: 'nas',
			share: 'music',
			username: 'ann'
		});
		expect(host.calls.at(-1)).toEqual({
			cmd: 'scan_smb_share',
			args: { libraryId: 'smb-1', host: 'nas', share: 'music', username: 'ann', password: 'pw' }
		});
		expect(results[0]).toMatchObject({
			sourceId: 'smb::smb-1::Artist/A B',
			sourceType: 'smb',
			items: [{ title: '01 #1.flac' }]
		});

		await db.folders.put(folder(results[0].sourceId, { ...results[0], synced: 0, state: 'active' }));
		SmbProxyEndpoint.baseUrl = 'http://192.168.1.4:41236';
		const [track] = await listSmbFolderTracks({ sourceId: results[0].sourceId, libraryId: 'smb-1' });
		expect(track).toMatchObject({
			href: 'http://192.168.1.4:41236/smb/smb-1/Artist/A%20B/01%20%231.flac',
			sourceRef: 'Artist/A B/01 #1.flac',
			sourceType: 'smb'
		});
		await expect(listSmbFolderTracks({ sourceId: 'smb::smb-1::gone', libraryId: 'smb-1' })).rejects.toThrow(
			'Folder items not found: smb::smb-1::gone'
		);
	});

	it('refuses a library without host or share before any command', async () => {
		serveScan([]);
		await expect(listSmbAlbumFolders({ libraryId: 'smb-1', share: 'music' })).rejects.toThrow(
			'SMB scan: missing host/share for library "smb-1" — host=undefined share="music"'
		);
		expect(host.calls.filter((c) => c.cmd === 'scan_smb_share')).toEqual([]);
	});
});

describe('getFolderTrackLister', () => {
	it.each([
		['', 'filesystem::lib::/a', undefined, 'Assertion failed: libraryId must be a non-empty string'],
		['lib', 'filesystem::lib::/none', undefined, 'Folder not found: filesystem::lib::/none'],
		['lib', 'filesystem::lib::/a', { sourceType: '' }, 'Missing sourceType for folder: filesystem::lib::/a'],
		['lib', 'filesystem::lib::/a', { sourceType: 'ftp' }, 'Unknown sourceType: ftp']
	])('libraryId %j, %s: %s', async (libraryId, sourceId, fields, message) => {
		if (fields) await db.folders.put(folder(sourceId, fields));
		await expect(getFolderTrackLister({ sourceId, libraryId })).rejects.toThrow(message);
	});

	it("follows the folder's own source type", async () => {
		await db.folders.put(folder('smb::lib::/a', { sourceType: 'smb', libraryId: 'lib' }));
		expect(await getFolderTrackLister({ sourceId: 'smb::lib::/a', libraryId: 'dlna-lib' })).toBe(
			listSmbFolderTracks
		);
	});
});
