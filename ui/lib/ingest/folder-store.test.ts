// Folder bookkeeping over a real (in-memory) IndexedDB: merging listings, reclaiming, and reading statuses.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { FolderState, FolderSyncStatus } from '$lib/db/records';
import { clearAllTables } from '$lib/db/whole';
import type { FolderEntry } from './folder-entries';
import {
	countActiveFolders,
	countMissingFolders,
	getFolder,
	listFoldersByStatus,
	listMissingFolders,
	markFolderFailed,
	markFolderPending,
	markLibraryFoldersPending,
	mayTurnUpElsewhere,
	noteLibraryListed,
	noteLibraryRead,
	reclaimFolders,
	rescanFolders,
	setFolderStatus,
	setFolderStatuses
} from './folder-store';

const entry = (name: string, libraryId = 'lib'): FolderEntry => ({
	id: `/m/${name}`,
	sourceId: `filesystem::${libraryId}::/m/${name}`,
	title: name,
	path: `/m/${name}`,
	libraryId,
	sourceType: 'filesystem'
});

const states = async () =>
	Object.fromEntries((await db.folders.toArray()).map((f) => [f.title, [f.state, f.synced, f.libraryId]]));

beforeEach(async () => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	await clearAllTables();
});

describe('rescanFolders', () => {
	it('adds new folders, marks vanished ones missing and brings them back with their status', async () => {
		expect(await rescanFolders({ libraryId: 'lib', currentFolders: [entry('A'), entry('B')] })).toEqual({
			added: 2,
			skipped: 0,
			active: 0,
			missing: 0
		});
		await setFolderStatus({ sourceId: entry('B').sourceId, status: FolderSyncStatus.COMPLETE });

		expect(await rescanFolders({ libraryId: 'lib', currentFolders: [entry('A'), entry('C')] })).toEqual({
			added: 1,
			skipped: 1,
			active: 1,
			missing: 1
		});
		expect(await states()).toEqual({
			A: ['active', FolderSyncStatus.PENDING, 'lib'],
			B: ['missing', FolderSyncStatus.COMPLETE, 'lib'],
			C: ['active', FolderSyncStatus.PENDING, 'lib']
		});
		expect(await listMissingFolders()).toMatchObject([{ title: 'B' }]);

		await rescanFolders({ libraryId: 'lib', currentFolders: [entry('A'), entry('B'), entry('C')] });
		expect((await getFolder(entry('B').sourceId))?.state).toBe(FolderState.active);
		expect((await getFolder(entry('B').sourceId))?.synced).toBe(FolderSyncStatus.COMPLETE);
	});

	it.each([
		[
			'read, listed as before',
			FolderSyncStatus.COMPLETE,
			'A',
			{ synced: FolderSyncStatus.COMPLETE, title: 'A' }
		],
		['read in part', FolderSyncStatus.QUICK, 'A', { synced: FolderSyncStatus.QUICK, title: 'A' }],
		['whose read failed', FolderSyncStatus.FAILED, 'A', { synced: FolderSyncStatus.PENDING, title: 'A' }],
		[
			'listed under another title',
			FolderSyncStatus.COMPLETE,
			'B',
			{ synced: FolderSyncStatus.PENDING, title: 'B' }
		]
	])(
		'keeps a stored folder %s as it was but for its state and what sends it to be read',
		async (_, synced, title, kept) => {
			await rescanFolders({ libraryId: 'lib', currentFolders: [entry('A')] });
			const { sourceId } = entry('A');
			await db.folders.update(sourceId, {
				synced,
				state: FolderState.missing,
				albumId: 'album-a',
				error: 'e'
			});
			await rescanFolders({
				libraryId: 'lib',
				currentFolders: [{ ...entry('A'), title, path: '/elsewhere' }]
			});
			expect(await getFolder(sourceId)).toMatchObject({
				...kept,
				state: FolderState.active,
				path: entry('A').path,
				albumId: 'album-a',
				error: 'e'
			});
		}
	);

	it.each([
		['the same files', ['01 One.flac', '02 Two.flac'], FolderSyncStatus.COMPLETE],
		['other files under the same title', ['01 Uno.flac'], FolderSyncStatus.PENDING]
	])('keeps the files an SMB folder is listed with now, listed with %s', async (_, names, synced) => {
		const items = (files: string[]) =>
			files.map((name) => ({ id: `/m/A/${name}`, title: name, path: `A/${name}` }));
		const smb = { ...entry('A'), sourceType: 'smb' as const };
		await rescanFolders({
			libraryId: 'lib',
			currentFolders: [{ ...smb, items: items(['01 One.flac', '02 Two.flac']) }]
		});
		await db.folders.update(smb.sourceId, { synced: FolderSyncStatus.COMPLETE });
		await rescanFolders({ libraryId: 'lib', currentFolders: [{ ...smb, items: items(names) }] });
		expect(await getFolder(smb.sourceId)).toMatchObject({ synced, items: items(names) });
	});

	it('marks every folder missing for an empty listing, and leaves other libraries alone', async () => {
		await rescanFolders({ libraryId: 'lib', currentFolders: [entry('A')] });
		await rescanFolders({ libraryId: 'other', currentFolders: [entry('Z', 'other')] });
		await rescanFolders({ libraryId: 'lib', currentFolders: [] });
		expect(await countMissingFolders({ libraryId: 'lib' })).toBe(1);
		expect(await countActiveFolders({ libraryId: 'other' })).toBe(1);
	});

	it('writes nothing when the listing holds a folder twice', async () => {
		await rescanFolders({ libraryId: 'lib', currentFolders: [entry('A')] });
		await expect(
			rescanFolders({ libraryId: 'lib', currentFolders: [entry('B'), entry('B')] })
		).rejects.toThrow();
		expect(await states()).toEqual({ A: ['active', FolderSyncStatus.PENDING, 'lib'] });
	});

	it('requires a libraryId', async () => {
		await expect(rescanFolders({ libraryId: '', currentFolders: [] })).rejects.toThrow(
			'libraryId is required'
		);
		await expect(countActiveFolders({ libraryId: '' })).rejects.toThrow('libraryId is required');
	});
});

describe('reclaimFolders', () => {
	it('moves folders stored under another library to the listed one, to be read again', async () => {
		const folder = entry('A', 'old');
		await rescanFolders({ libraryId: 'old', currentFolders: [folder] });
		await setFolderStatus({ sourceId: folder.sourceId, status: FolderSyncStatus.COMPLETE });
		expect(await reclaimFolders([{ ...folder, libraryId: 'new' }, entry('unknown', 'new')])).toEqual({
			reclaimed: 1
		});
		expect(await states()).toEqual({ A: ['active', FolderSyncStatus.PENDING, 'new'] });
		expect(await reclaimFolders([{ ...folder, libraryId: 'new' }])).toEqual({ reclaimed: 0 });
		expect(await reclaimFolders([])).toEqual({ reclaimed: 0 });
	});
});

describe('reading statuses', () => {
	beforeEach(() => rescanFolders({ libraryId: 'lib', currentFolders: [entry('A'), entry('B'), entry('C')] }));

	it('lists and counts by one status or several', async () => {
		await setFolderStatus({ sourceId: entry('B').sourceId, status: FolderSyncStatus.QUICK });
		await markFolderFailed({ sourceId: entry('C').sourceId, error: 'unreadable' });
		const titles = async (statusFilter: FolderSyncStatus | FolderSyncStatus[]) =>
			(await listFoldersByStatus({ libraryId: 'lib', statusFilter })).map((f) => f.title);
		expect(await titles(FolderSyncStatus.PENDING)).toEqual(['A']);
		expect(await titles([FolderSyncStatus.PENDING])).toEqual(['A']);
		expect(await titles([FolderSyncStatus.QUICK, FolderSyncStatus.FAILED])).toEqual(['B', 'C']);
		expect(
			await listFoldersByStatus({ libraryId: 'lib', statusFilter: FolderSyncStatus.FAILED, count: true })
		).toBe(1);
		expect((await getFolder(entry('C').sourceId))?.error).toBe('unreadable');
	});

	it('sends the whole library back to pending, keeping the last error', async () => {
		await markFolderFailed({ sourceId: entry('C').sourceId, error: 'unreadable' });
		await markLibraryFoldersPending({ libraryId: 'lib' });
		await markLibraryFoldersPending({ libraryId: 'empty' });
		expect(await listFoldersByStatus({ libraryId: 'lib', statusFilter: 0, count: true })).toBe(3);
		expect((await getFolder(entry('C').sourceId))?.error).toBe('unreadable');
	});

	it('sets many statuses in one write, keeping the other fields and passing over unknown folders', async () => {
		await markFolderFailed({ sourceId: entry('C').sourceId, error: 'unreadable' });
		await setFolderStatuses([
			{ sourceId: entry('A').sourceId, status: FolderSyncStatus.QUICK },
			{ sourceId: 'filesystem::lib::/nowhere', status: FolderSyncStatus.COMPLETE },
			{ sourceId: entry('C').sourceId, status: FolderSyncStatus.COMPLETE }
		]);
		await setFolderStatuses([]);
		expect(await states()).toEqual({
			A: ['active', FolderSyncStatus.QUICK, 'lib'],
			B: ['active', FolderSyncStatus.PENDING, 'lib'],
			C: ['active', FolderSyncStatus.COMPLETE, 'lib']
		});
		expect((await getFolder(entry('C').sourceId))?.error).toBe('unreadable');
	});

	const letters = [...'ABCDEFGHIJ'];
	const change = (name: string, status: FolderSyncStatus = FolderSyncStatus.COMPLETE) => ({
		sourceId: entry(name).sourceId,
		status
	});

	it.each([
		['folders side by side', ['D', 'E', 'F'].map((name) => change(name))],
		['folders far apart, past the span read', ['A', 'J'].map((name) => change(name))],
		['folders out of order, one twice', [change('H'), change('B'), change('H', FolderSyncStatus.QUICK)]],
		['unknown folders around known ones', [change('0'), change('E'), change('Z')]]
	])('sets statuses as setting them one by one would: %s', async (_, changes) => {
		await rescanFolders({ libraryId: 'lib', currentFolders: letters.map((name) => entry(name)) });
		await setFolderStatuses(changes);
		const together = await db.folders.toArray();

		await clearAllTables();
		await rescanFolders({ libraryId: 'lib', currentFolders: letters.map((name) => entry(name)) });
		for (const one of changes) await setFolderStatus(one);
		expect(together).toEqual(await db.folders.toArray());
	});

	it('changes nothing for an unknown folder, except markFolderPending which fails', async () => {
		await setFolderStatus({ sourceId: 'filesystem::lib::/nowhere', status: FolderSyncStatus.COMPLETE });
		await markFolderFailed({ sourceId: 'filesystem::lib::/nowhere', error: 'x' });
		await expect(markFolderPending({ sourceId: 'filesystem::lib::/nowhere' })).rejects.toThrow(
			'Folder not found: filesystem::lib::/nowhere'
		);
		expect(await db.folders.count()).toBe(3);
	});
});

describe('a folder gone from its library, which may have moved to another', () => {
	const gone = entry('one', 'lib-a').sourceId;
	const waits = () => mayTurnUpElsewhere([gone], ['lib-a', 'lib-b']);

	it('waits for each other library to list its folders and then to read them, and anew when it goes again', async () => {
		await rescanFolders({ libraryId: 'lib-a', currentFolders: [entry('one', 'lib-a')] });
		await rescanFolders({ libraryId: 'lib-a', currentFolders: [] });
		await noteLibraryListed('lib-a', ['lib-b']);
		expect(await waits()).toBe(true);
		// A read before the listing cannot have found it.
		await noteLibraryRead('lib-b');
		expect(await waits()).toBe(true);
		await noteLibraryListed('lib-b', ['lib-a']);
		expect(await waits()).toBe(true);
		await noteLibraryRead('lib-b');
		expect(await waits()).toBe(false);

		await rescanFolders({ libraryId: 'lib-a', currentFolders: [entry('one', 'lib-a')] });
		await noteLibraryListed('lib-a', ['lib-b']);
		await rescanFolders({ libraryId: 'lib-a', currentFolders: [] });
		await noteLibraryListed('lib-a', ['lib-b']);
		expect(await waits()).toBe(true);
		// A library deleted or disabled meanwhile is waited for no more.
		expect(await mayTurnUpElsewhere([gone], ['lib-a'])).toBe(false);
	});
});
