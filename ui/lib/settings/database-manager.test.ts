// The database management work over a real (in-memory) IndexedDB and a stand-in host whose dialogs
// answer from a queue: backup and summary, both restores with their refusals, the folder choice, the reset.
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary, clearLibraries, libraries } from '$lib/db/library-registry.svelte';
import { StoragePaths } from '$lib/db/storage-paths.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { AnalyticsClient } from '$lib/platform/analytics';
import { errorList } from '$lib/platform/error-list.svelte';
import { enqueueJob, type LibraryJob } from '$lib/platform/jobs.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { memoryTextFiles } from '$lib/platform/native/test-files';
import {
	backupFileFilter,
	DatabaseManager,
	resetDone,
	resetQuestion,
	restoreQuestion
} from './database-manager.svelte';

let host: FakeHost;
const files = new Map<string, string>();
const granted = new Set<string>();
let answers: unknown[] = [];
let dialogs: { cmd: string; args: Record<string, unknown> }[] = [];

function dialog(cmd: string) {
	return (args: Record<string, unknown>) => {
		dialogs.push({ cmd, args });
		if (answers.length === 0) throw 'no answer queued';
		return answers.shift();
	};
}

beforeAll(() => {
	host = installFakeHost({
		...memoryTextFiles(files),
		// Except under /readonly, where the user may not write.
		'plugin:fs|mkdir': ({ path }) => {
			if ((path as string).startsWith('/readonly')) throw `failed to create ${path}: Permission denied`;
			return null;
		},
		'plugin:secrets|delete': () => null,
		'plugin:secrets|set': () => null,
		'plugin:dialog|open': dialog('open'),
		'plugin:dialog|message': (args) => {
			const answer = dialog('message')(args);
			return args.buttons === 'yes_no' ? answer === 'Yes' : true;
		},
		allow_folder: ({ path }) => {
			if ((path as string).startsWith('/denied')) throw `forbidden path: ${path}`;
			granted.add(path as string);
			return null;
		}
	});
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterAll(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

beforeEach(async () => {
	files.clear();
	granted.clear();
	answers = [];
	dialogs = [];
	errorList.clear();
	localStorage.clear();
	await clearAllTables();
	await clearLibraries();
	StoragePaths.setBackupFolderPath(null);
	StoragePaths.defaultBackupFolderPath = '/data/exports';
	await db.albums.bulkPut([album('album-1'), album('album-2')]);
	await db.tracks.put(track('track-1', 'album-1'));
	await db.likes.put({ id: 1, itemId: 'album-1', type: 'album', date: 'T' });
});

const albumIds = async () => (await db.albums.toArray()).map((row) => row.albumId);

/**
 * A running ingest that stores one album after another and honours a stop between them, as the library
 * jobs do; resolves once it runs.
 */
async function runningIngest(): Promise<LibraryJob> {
	const job = enqueueJob({
		type: 'ingest',
		libraryId: 'lib-a',
		label: 'Ingest metadata',
		run: async (self) => {
			for (let n = 1; n <= 20 && !self.cancelRequested; n++) {
				await new Promise((resolve) => setTimeout(resolve, 5));
				await db.albums.put(album(`album-read-${n}`));
			}
		}
	});
	await vi.waitFor(() => expect(job.status).toBe('running'));
	return job;
}
const messages = () => errorList.list.map((notice) => notice.message);

async function openScreen(reload = vi.fn()) {
	const manager = new DatabaseManager(reload);
	await manager.showFolder(StoragePaths.backupFolderPath);
	return { manager, reload };
}

describe('backup and its summary', () => {
	it('a fresh folder has no summary; a backup writes database.json and shows its counts', async () => {
		const { manager } = await openScreen();
		expect(manager.summary).toBeUndefined();
		expect(manager.exportDestination).toBe('/data/exports/database.json');

		const backup = manager.backup();
		expect(manager.status).toBe('Backing up...');
		expect(manager.busy).toBe(true);
		await backup;

		expect(manager.status).toBe('Success');
		const written = JSON.parse(files.get('/data/exports/database.json')!);
		expect(manager.summary).toMatchObject({
			export_date: written.export_date,
			total_albums: 2,
			total_tracks: 1,
			total_likes: 1,
			total_offline_albums: 0
		});
		expect(messages()).toEqual([]);
	});

	it('a backup that cannot be written returns to Idle with a toast', async () => {
		StoragePaths.setBackupFolderPath('/readonly/backups');
		const { manager } = await openScreen();
		await manager.backup();
		expect(manager.status).toBe('Idle');
		expect(messages()).toEqual(['UNNAMED OPERATION | failed to create /readonly/backups: Permission denied']);
	});
});

describe('restores', () => {
	async function backedUp() {
		const opened = await openScreen();
		await opened.manager.backup();
		await db.albums.clear();
		await db.albums.put(album('album-new'));
		return opened;
	}

	it('from the backup folder: "No" changes nothing, "Yes" brings the backup back', async () => {
		const { manager } = await backedUp();
		const capture = vi.spyOn(AnalyticsClient, 'captureEvent');
		answers = ['No'];
		await manager.restoreFromFolder();
		expect(await albumIds()).toEqual(['album-new']);
		expect(manager.status).toBe('Success');
		expect(capture).not.toHaveBeenCalled();

		answers = ['Yes'];
		await manager.restoreFromFolder();
		expect(await albumIds()).toEqual(['album-1', 'album-2']);
		expect(manager.status).toBe('Success');
		expect(capture).toHaveBeenCalledWith('database_restore');
		expect(dialogs.map(({ args }) => [args.message, args.title, args.kind, args.buttons])).toEqual([
			[restoreQuestion, 'Halvix', 'warning', 'yes_no'],
			[restoreQuestion, 'Halvix', 'warning', 'yes_no']
		]);
	});

	it('stops a running job first, so that it stores nothing over the backup brought back', async () => {
		const { manager } = await backedUp();
		const job = await runningIngest();
		answers = ['Yes'];
		await manager.restoreFromFolder();
		await job.finished;
		expect(await albumIds()).toEqual(['album-1', 'album-2']);
	});

	it.each([
		['the backup', undefined, ['album-1', 'album-2'], 'Success', []],
		[
			'a foreign JSON file',
			'{"name":"not a backup","albums":"none"}',
			['album-new'],
			'Idle',
			['RESTORE FROM FILE | Not a database backup: albums is not a list']
		],
		[
			'a JSON object without tables',
			'{"hello":"world"}',
			['album-new'],
			'Idle',
			['RESTORE FROM FILE | Not a database backup: it holds none of the database tables']
		],
		[
			'a file that is not JSON',
			'not json at all',
			['album-new'],
			'Idle',
			[expect.stringMatching(/^RESTORE FROM FILE \| /)]
		]
	])('from a chosen file, %s', async (_, contents, albumsAfter, status, toasts) => {
		const { manager } = await backedUp();
		const chosen = '/home/user/picked.json';
		files.set(chosen, contents ?? files.get('/data/exports/database.json')!);
		answers = [chosen, 'Yes'];
		await manager.restoreFromFile();
		expect(await albumIds()).toEqual(albumsAfter);
		expect(manager.status).toBe(status);
		expect(messages()).toEqual(toasts);
		expect(dialogs[0].args).toMatchObject({ directory: false, multiple: false, filters: [backupFileFilter] });
	});

	it('from a chosen file: a cancelled picker asks nothing and changes nothing', async () => {
		const { manager } = await backedUp();
		answers = [null];
		await manager.restoreFromFile();
		expect(dialogs.map(({ cmd }) => cmd)).toEqual(['open']);
		expect(await albumIds()).toEqual(['album-new']);
	});
});

describe('choosing the backup folder', () => {
	it.each([
		['a cancelled picker', null, '/data/exports'],
		['a folder that cannot be granted', '/denied/backups', '/data/exports'],
		['a granted folder', '/music/backups', '/music/backups']
	])('%s', async (_, picked, folderAfter) => {
		const { manager } = await openScreen();
		answers = [picked];
		await manager.chooseFolder();
		expect(StoragePaths.backupFolderPath).toBe(folderAfter);
		expect(localStorage.getItem('backup_folder_path')).toBe(picked === folderAfter ? picked : null);
		expect(dialogs[0].args).toMatchObject({ directory: true });
		expect(messages()).toEqual([]);
	});

	it('the summary follows the folder: one with a backup shows it, one without shows none', async () => {
		const { manager } = await openScreen();
		await manager.backup();
		await manager.showFolder('/music/empty');
		expect(manager.summary).toBeUndefined();
		expect(manager.exportDestination).toBe('/music/empty/database.json');
		await manager.showFolder('/data/exports');
		expect(manager.summary?.total_albums).toBe(2);
	});
});

describe('reset', () => {
	it('"No" removes nothing', async () => {
		const { manager, reload } = await openScreen();
		answers = ['No'];
		await manager.reset();
		expect(await albumIds()).toEqual(['album-1', 'album-2']);
		expect(manager.resetStatus).toBe('Idle');
		expect(reload).not.toHaveBeenCalled();
	});

	it('"Yes" exports, empties the database, the libraries and the storage, tells, then reloads', async () => {
		addLibrary({ libraryId: 'lib-a', type: 'filesystem', name: 'A', path: '/music' });
		localStorage.setItem('device-id', '{"id":"linux-abcde"}');
		const { manager, reload } = await openScreen();
		answers = ['Yes', true];
		await manager.reset();

		expect(JSON.parse(files.get('/data/exports/database.json')!).total_albums).toBe(2);
		expect(await db.albums.count()).toBe(0);
		expect(await db.likes.count()).toBe(0);
		expect(libraries).toEqual([]);
		expect(localStorage.length).toBe(0);
		expect(manager.resetStatus).toBe('Success');
		expect(dialogs.map(({ args }) => [args.message, args.title, args.kind])).toEqual([
			[resetQuestion, 'Halvix', 'warning'],
			[resetDone, 'Halvix', 'info']
		]);
		expect(reload).toHaveBeenCalledOnce();
	});

	it('"Yes" stops a running job before it empties the database, so that the job stores nothing after', async () => {
		const { manager } = await openScreen();
		const job = await runningIngest();
		answers = ['Yes', true];
		await manager.reset();
		await job.finished;
		expect(await db.albums.count()).toBe(0);
	});

	it('an export that fails removes nothing and shows the failure in the card', async () => {
		StoragePaths.setBackupFolderPath('/readonly/backups');
		addLibrary({ libraryId: 'lib-a', type: 'filesystem', name: 'A', path: '/music' });
		const { manager, reload } = await openScreen();
		answers = ['Yes'];
		await manager.reset();

		expect(await albumIds()).toEqual(['album-1', 'album-2']);
		expect(libraries.map((library) => library.libraryId)).toEqual(['lib-a']);
		expect(localStorage.getItem('backup_folder_path')).toBe('/readonly/backups');
		expect(manager.resetStatus).toBe('Idle');
		expect(manager.resetErrors.list.map((notice) => notice.message)).toEqual([
			'UNNAMED OPERATION | failed to create /readonly/backups: Permission denied'
		]);
		expect(messages()).toEqual([]);
		expect(reload).not.toHaveBeenCalled();
	});
});
