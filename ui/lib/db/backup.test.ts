// Backup, restore and the sync payload over a real (in-memory) IndexedDB and a stand-in file service.
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { memoryTextFiles } from '$lib/platform/native/test-files';
import {
	backupDatabase,
	backupExists,
	importDatabase,
	prepareSyncPayload,
	readBackupSummary,
	restoreBackup,
	restoreBackupFile
} from './backup';
import { db } from './database';
import { addLibrary, clearLibraries } from './library-registry.svelte';
import { StoragePaths } from './storage-paths.svelte';
import { album, artist, backupTableOrder, folder, track } from './test-rows';
import { allTables } from './tables';
import { clearAllTables, exportBackupTables } from './whole';

let host: FakeHost;
const files = new Map<string, string>();
const secrets = new Map<string, string>();

beforeAll(() => {
	host = installFakeHost({
		...memoryTextFiles(files),
		'plugin:secrets|get': ({ key }) => secrets.get(key as string) ?? null,
		'plugin:secrets|set': ({ key, value }) => {
			secrets.set(key as string, value as string);
			return null;
		},
		'plugin:secrets|delete': ({ key }) => {
			secrets.delete(key as string);
			return null;
		}
	});
	vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterAll(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

beforeEach(async () => {
	files.clear();
	await clearAllTables();
	await clearLibraries();
});

async function fillDatabase(): Promise<void> {
	await db.albums.bulkPut([album('album-1'), album('album-2')]);
	await db.tracks.bulkPut([track('track-1', 'album-1')]);
	await db.artists.put(artist('artist-1'));
	await db.playlists.put({ id: 'listen-later', name: 'Listen Later', createdAt: 'T', updatedAt: 'T' });
	await db.playlistTracks.put({
		id: 4,
		playlistId: 'listen-later',
		trackId: 'track-1',
		position: 0,
		addedAt: 'T'
	});
	await db.lyrics.put({ trackId: 'track-1', content: 'la', language: 'en', createdAt: 'T', updatedAt: 'T' });
	await db.likes.put({ id: 9, itemId: 'album-1', type: 'album', date: 'T' });
	await db.playbackHistory.put({
		trackId: 'track-1',
		albumId: 'album-1',
		rendererId: 'local',
		timestamp: 1,
		playbackDuration: 0,
		playbackPercentage: 0
	});
	await db.downloads.put({ itemId: 'album-1', type: 'album', offlineAt: 'T' });
	await db.folders.put(folder('filesystem::lib-a::f1'));
	await db.covers.put({
		albumId: 'album-1',
		paths: ['c.jpg'],
		status: 'available',
		coverCheckedAt: 'T',
		updatedAt: 'T'
	});
	await db.selections.put({ key: 'random-album-selection', lastUpdate: 'T', selectedIds: [] });
	await db.logs.put({ timestamp: 1, operation: 'X', params: '{}', duration: 1 });
}

async function tableCounts(): Promise<Record<string, number>> {
	const counts = await Promise.all(allTables.map((table) => db.table(table).count()));
	return Object.fromEntries(allTables.map((table, i) => [table, counts[i]]));
}

describe('backupDatabase', () => {
	it('writes an empty database as version 66 with zero counts and ten empty lists, keys in order', async () => {
		const { fullPath } = await backupDatabase({ folderPath: '/backups' });
		expect(fullPath).toBe('/backups/database.json');
		const backup = JSON.parse(files.get(fullPath)!);
		expect(Object.keys(backup)).toEqual([
			'version',
			'export_date',
			'total_albums',
			'total_tracks',
			'total_artists',
			'total_likes',
			'total_offline_albums',
			'total_folders',
			...backupTableOrder
		]);
		expect(backup.version).toBe(66);
		expect(Object.values(backup).filter((value) => value === 0)).toHaveLength(6);
		expect(Object.values(backup).filter((value) => Array.isArray(value) && value.length === 0)).toHaveLength(
			10
		);
		expect(await backupExists({ folderPath: '/backups' })).toBe(true);
	});

	it('refuses to run without a folder', async () => {
		await expect(backupDatabase({ folderPath: '' })).rejects.toThrow(
			'folderPath is required for backupDatabase'
		);
	});
});

describe('restore', () => {
	it('gives back exactly what was backed up, with covers, selections and logs empty', async () => {
		await fillDatabase();
		const original = await exportBackupTables();
		await backupDatabase({ folderPath: '/backups' });
		await db.albums.put(album('album-extra'));
		await db.likes.clear();
		await restoreBackup('/backups');
		expect(await exportBackupTables()).toEqual(original);
		expect(await tableCounts()).toMatchObject({ covers: 0, selections: 0, logs: 0, recommendations: 0 });
	});

	it.each([
		['an empty object', '{}'],
		['a list', '[]'],
		['a number', '5'],
		['a table that is not a list', '{"albums": 3}'],
		['text that is not JSON', 'not json'],
		['a backup whose rows cannot be written', '{"albums": [{"title": "no key"}]}']
	])('refuses %s and leaves the database as it was', async (_case, contents) => {
		await fillDatabase();
		const before = await tableCounts();
		files.set('/picked.json', contents);
		await expect(restoreBackupFile('/picked.json')).rejects.toThrow();
		expect(await tableCounts()).toEqual(before);
	});

	it('fails before clearing anything when the folder holds no backup', async () => {
		await fillDatabase();
		await expect(restoreBackup('/nowhere')).rejects.toThrow();
		expect(await db.albums.count()).toBe(2);
	});

	it('accepts a backup without lyrics, leaving that table empty', async () => {
		await fillDatabase();
		files.set('/old/database.json', JSON.stringify({ version: 60, albums: [album('album-9')] }));
		await restoreBackup('/old');
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-9']);
		expect(await db.lyrics.count()).toBe(0);
	});

	it('notes the album of each folder of a backup made before folders noted their album', async () => {
		const [F1, F2, F3] = ['filesystem::lib-a::CD1', 'filesystem::lib-a::CD2', 'filesystem::lib-a::other'];
		const albums = [album('album-1', { sourceId: F1, sourceIds: [F1, F2] })];
		const folders = [folder(F1), folder(F2), folder(F3), { ...folder('smb::lib-b::x'), albumId: 'album-7' }];
		files.set('/old/database.json', JSON.stringify({ version: 66, albums, folders }));
		await restoreBackup('/old');
		const noted = Object.fromEntries(
			(await db.folders.toArray()).map((each) => [each.sourceId, each.albumId])
		);
		expect(noted).toEqual({ [F1]: 'album-1', [F2]: 'album-1', [F3]: undefined, 'smb::lib-b::x': 'album-7' });
	});

	it('summarises a backup, counting folders 0 when the file has none', async () => {
		files.set('/old/database.json', JSON.stringify({ export_date: 'D', total_albums: 3, albums: [] }));
		expect(await readBackupSummary({ folderPath: '/old' })).toMatchObject({
			export_date: 'D',
			total_albums: 3,
			total_folders: 0,
			rawData: { albums: [] }
		});
	});
});

describe('sync payload', () => {
	it('holds the albums no local folder holds, their artists and tracks, and the remote libraries', async () => {
		addLibrary({ libraryId: 'lib-a', type: 'filesystem', rootPath: '/music' });
		addLibrary({ libraryId: 'lib-b', type: 'smb', host: 'nas', password: 'secret' });
		await db.albums.bulkPut([
			album('album-b', { libraryIds: ['lib-b'], artistId: 'artist-b' }),
			album('album-ab', { libraryIds: ['lib-a', 'lib-b'], artistId: 'artist-ab' }),
			album('album-a', { libraryIds: ['lib-a'] }),
			album('album-none', { libraryIds: [], artistId: 'artist-b' })
		]);
		await db.tracks.bulkPut([
			track('track-b', 'album-b', { artistId: 'artist-guest' }),
			track('track-ab', 'album-ab')
		]);
		await db.artists.bulkPut([artist('artist-b'), artist('artist-ab'), artist('artist-guest')]);
		await db.playlists.put({ id: 'listen-later', name: 'Listen Later', createdAt: 'T', updatedAt: 'T' });

		const payload = await prepareSyncPayload();
		expect(payload.albums.map((a) => a.albumId)).toEqual(['album-b', 'album-none']);
		expect(payload.tracks.map((t) => t.trackId)).toEqual(['track-b']);
		expect(payload.artists.map((a) => a.artistId)).toEqual(['artist-b']);
		expect(payload).toMatchObject({ version: 66, total_albums: 2, total_tracks: 1, total_artists: 1 });
		expect(payload.playlists).toHaveLength(1);
		expect(payload.libraries).toEqual([
			{ libraryId: 'lib-b', type: 'smb', host: 'nas', enabled: false, password: 'secret' }
		]);
	});

	it('imports a payload over the database, replacing same keys and deleting nothing', async () => {
		await db.playlistTracks.bulkPut([
			{ id: 1, playlistId: 'listen-later', trackId: 'mine', position: 0, addedAt: 'T' },
			{ id: 2, playlistId: 'listen-later', trackId: 'kept', position: 1, addedAt: 'T' }
		]);
		await importDatabase({
			version: 66,
			albums: [album('album-peer')],
			playlistTracks: [{ id: 1, playlistId: 'listen-later', trackId: 'peer', position: 0, addedAt: 'T' }],
			libraries: [{ libraryId: 'lib-x' }]
		});
		expect((await db.playlistTracks.toArray()).map((row) => `${row.id}:${row.trackId}`)).toEqual([
			'1:peer',
			'2:kept'
		]);
		expect(await db.albums.count()).toBe(1);
		await expect(importDatabase({})).rejects.toThrow('Not a database backup');
	});
});

describe('StoragePaths', () => {
	it('falls back to the exports folder when the chosen folder is cleared', async () => {
		await StoragePaths.init();
		StoragePaths.setBackupFolderPath('/chosen');
		expect(StoragePaths.backupFolderPath).toBe('/chosen');
		expect(localStorage.getItem('backup_folder_path')).toBe('/chosen');
		StoragePaths.setBackupFolderPath(null);
		expect(StoragePaths.backupFolderPath).toBe('/data/exports');
		expect(StoragePaths.syncExportPath).toEqual({
			fullPath: '/data/exports/sync-database.json',
			folder: '/data/exports'
		});
	});
});
