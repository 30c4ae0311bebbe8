// One ingest pass over a real (in-memory) IndexedDB: reads that end in any order are stored in the
// folders' order, and the readers never run far ahead of the stores. What reading each folder gives is
// set per test as ready records.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { FolderState, FolderSyncStatus, type FolderRecord } from '$lib/db/records';
import { album, folder, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { ingestFolders, STORE_BATCH, type FolderOutcome } from './ingest-stage';
import { folderContents, readHooks } from './test-folders';

vi.mock('./folder-track-lister', async (original) => ({
	...(await original<typeof import('./folder-track-lister')>()),
	folderTrackLister: (await import('./test-folders')).heldFolderLister
}));
vi.mock('./records/read-album', async () => ({
	readAlbum: (await import('./test-folders')).readFolderContents
}));

const sourceIdOf = (n: number, library = 'lib-a') =>
	`filesystem::${library}::/music/${String(n).padStart(2, '0')}`;

async function storedFolders(count: number, library?: string): Promise<FolderRecord[]> {
	const folders = Array.from({ length: count }, (_, n) =>
		folder(sourceIdOf(n, library), { synced: FolderSyncStatus.PENDING })
	);
	await db.folders.bulkPut(folders);
	for (const [n, { sourceId }] of folders.entries())
		folderContents.set(sourceId, { albumId: `album-${n}`, tracks: 2 });
	return folders;
}

function ingest(folders: FolderRecord[], { batchSize = 3, inFlight = 4 } = {}) {
	const results: { sourceId: string; outcome: FolderOutcome }[] = [];
	const done = ingestFolders(folders, {
		fast: false,
		batchSize,
		inFlight,
		shouldStop: () => false,
		onResult: ({ sourceId }, outcome) => results.push({ sourceId, outcome })
	});
	return { results, done };
}

beforeEach(async () => {
	for (const level of ['info', 'debug', 'warn', 'error'] as const) {
		vi.spyOn(console, level).mockImplementation(() => {});
	}
	await clearAllTables();
	folderContents.clear();
	delete readHooks.onRead;
	delete readHooks.listing;
});
afterEach(() => vi.restoreAllMocks());

describe('an ingest pass', () => {
	it('stores the folders in their order when the reads end in another', async () => {
		const folders = await storedFolders(10);
		// Every even folder ends its read after the odd ones of its neighbourhood.
		readHooks.listing = (sourceId) =>
			new Promise((resolve) => setTimeout(resolve, Number(sourceId.slice(-2)) % 2 === 0 ? 20 : 0));
		// Two folders of one album holding copies of its tracks: the later one in the folders' order joins it.
		const copies = [1, 2].map((n) => `album-3-${sourceIdOf(3)}-${n}`);
		folderContents.set(sourceIdOf(4), { albumId: 'album-3', tracks: 2, trackIds: copies });
		const { results, done } = ingest(folders);
		await done;
		expect(results.map(({ sourceId }) => sourceId)).toEqual(folders.map(({ sourceId }) => sourceId));
		expect(results[4].outcome).toMatchObject({
			ok: true,
			result: { duplicate: true, duplicateType: 'folder' }
		});
		expect(await db.albums.get('album-3')).toMatchObject({
			sourceId: sourceIdOf(3),
			sourceIds: [sourceIdOf(3), sourceIdOf(4)]
		});
		const statuses = (await db.folders.toArray()).map(({ synced }) => synced);
		expect(statuses).toEqual(folders.map(() => FolderSyncStatus.COMPLETE));
	});

	it('keeps the match and the date of two albums whose folders swapped contents, read in two batches', async () => {
		const folders = await storedFolders(2);
		await ingest(folders).done;
		const createdAt = '2024-05-01T00:00:00.000Z';
		const musicbrainz = { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z', tagIds: {} };
		for (const n of [0, 1])
			await db.albums.update(`album-${n}`, { createdAt, musicbrainz, musicbrainz_albumid: `r${n}` });
		// Each album's own files, unlike the other's.
		const files = (n: number) => ({ files: [`${n}a.flac`, `${n}b.flac`], lengths: [100 + n, 200 + n] });
		folderContents.set(sourceIdOf(0), { albumId: 'album-1', tracks: 2, ...files(1) });
		folderContents.set(sourceIdOf(1), { albumId: 'album-0', tracks: 2, ...files(0) });
		await db.folders.bulkUpdate(folders.map(({ sourceId: key }) => ({ key, changes: { synced: 0 } })));
		await ingest(folders, { batchSize: 1, inFlight: 1 }).done;
		const stored = await db.albums.orderBy('albumId').toArray();
		expect(
			stored.map(({ albumId, sourceIds, createdAt, musicbrainz_albumid }) => ({
				albumId,
				sourceIds,
				createdAt,
				musicbrainz_albumid
			}))
		).toEqual([
			{ albumId: 'album-0', sourceIds: [sourceIdOf(1)], createdAt, musicbrainz_albumid: 'r0' },
			{ albumId: 'album-1', sourceIds: [sourceIdOf(0)], createdAt, musicbrainz_albumid: 'r1' }
		]);
	});

	it('starts no folder more than two batches ahead of the ones stored', async () => {
		const folders = await storedFolders(30);
		const aheadWhenStarted: number[] = [];
		let results: unknown[] = [];
		readHooks.onRead = (sourceId) => aheadWhenStarted.push(Number(sourceId.slice(-2)) - results.length);
		const pass = ingest(folders, { batchSize: 3, inFlight: 8 });
		results = pass.results;
		await pass.done;
		expect(results).toHaveLength(30);
		expect(Math.max(...aheadWhenStarted)).toBeLessThan(2 * 3);
	});

	it('hands on a folder that fails to read as failed, in its place, and stores the others', async () => {
		const folders = await storedFolders(5);
		folderContents.set(sourceIdOf(2), new Error('Unknown audio extension: .wv'));
		const { results, done } = ingest(folders);
		await done;
		expect(results.map(({ outcome }) => outcome.ok)).toEqual([true, true, false, true, true]);
		expect(await db.folders.get(sourceIdOf(2))).toMatchObject({
			synced: FolderSyncStatus.FAILED,
			error: new Error('Unknown audio extension: .wv')
		});
		expect(await db.albums.count()).toBe(4);
	});

	it('reports each folder of a batch the database refuses, writes nothing of it and leaves it to be read again', async () => {
		const folders = await storedFolders(5);
		const refusal = new Error('QuotaExceededError: the disk is full');
		vi.spyOn(db.lyrics, 'put').mockRejectedValueOnce(refusal);
		const { results, done } = ingest(folders);
		await done;
		expect(results.map(({ outcome }) => outcome)).toEqual([
			...folders.slice(0, 3).map(() => ({ ok: false, error: refusal })),
			...folders.slice(3).map(() => expect.objectContaining({ ok: true }))
		]);
		expect((await db.folders.toArray()).map(({ synced }) => synced)).toEqual([
			...folders.slice(0, 3).map(() => FolderSyncStatus.PENDING),
			...folders.slice(3).map(() => FolderSyncStatus.COMPLETE)
		]);
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-3', 'album-4']);
		expect(await db.tracks.count()).toBe(4);
	});

	it('gives a gone folder’s album to its folder renamed and retagged that a later store of the pass reads, the gone folder’s record going with it', async () => {
		const folders = await storedFolders(6);
		const gone = sourceIdOf(9);
		await db.folders.put(folder(gone, { state: FolderState.missing, albumId: 'album-old' }));
		await db.albums.put(album('album-old', { sourceIds: [gone], sourceId: gone, createdAt: 'T0' }));
		const files = ['a', 'b'].map((name, n) =>
			track(`old-${n}`, 'album-old', { sourceId: gone, sourceRef: `${gone}/${name}.flac`, duration: 100 + n })
		);
		await db.tracks.bulkPut(files);
		folderContents.set(sourceIdOf(5), {
			albumId: 'album-5',
			tracks: 2,
			files: ['a.flac', 'b.flac'],
			lengths: [100, 101]
		});
		const { done } = ingest(folders, { batchSize: 2 });
		await done;
		expect(await db.folders.get(gone)).toBeUndefined();
		expect(await db.albums.get('album-old')).toBeUndefined();
		expect(await db.albums.get('album-5')).toMatchObject({ sourceIds: [sourceIdOf(5)], createdAt: 'T0' });
		expect(await db.tracks.where('albumId').equals('album-old').count()).toBe(0);
	});

	it('leaves an album a stop kept from being read again in the container of its media server listed under its tag', async () => {
		const [D0, D1] = ['dlna::server::1$7$0', 'dlna::server::1$7$1'];
		const held = (albumId: string, title: string) => ({ albumId, title, tracks: 2, lengths: [100, 101] });
		await db.folders.bulkPut(
			[D0, D1].map((sourceId) => folder(sourceId, { synced: FolderSyncStatus.PENDING }))
		);
		folderContents.set(D0, held('album-9', 'Album 9'));
		folderContents.set(D1, held('album-13', 'Album 13'));
		await ingest(await db.folders.toArray()).done;
		const { createdAt } = (await db.albums.get('album-9'))!;
		// The server rebuilt its database: another album first, the others one container on.
		folderContents.set(D0, { ...held('album-7', 'Album 7'), lengths: [300, 301] });
		folderContents.set(D1, held('album-9', 'Album 9'));
		await db.folders.bulkUpdate([
			{ key: D0, changes: { synced: FolderSyncStatus.PENDING, title: 'Album 7' } },
			{ key: D1, changes: { synced: FolderSyncStatus.PENDING, title: 'Album 9' } }
		]);
		let stopped = false;
		readHooks.onRead = () => (stopped = true);
		await ingestFolders(await db.folders.toArray(), {
			fast: false,
			batchSize: 2,
			inFlight: 1,
			shouldStop: () => stopped,
			onResult: () => {}
		});
		expect(await db.albums.get('album-9')).toMatchObject({ sourceIds: [D1], createdAt, tracks: 2 });
		expect(await db.albums.get('album-7')).toMatchObject({ sourceIds: [D0] });
	});
});

describe('a full batch', () => {
	// The transaction commits once it has no request left while the store awaits something else a while.
	it.each([
		['new folders', async () => {}],
		['the same folders read again', async (folders: FolderRecord[]) => ingest(folders).done],
		[
			'folders of albums another library holds',
			async () => ingest(await storedFolders(STORE_BATCH, 'lib-b')).done
		]
	])('of %s is stored in its one transaction', async (_, before) => {
		const folders = await storedFolders(STORE_BATCH);
		await before(folders);
		const { results, done } = ingest(folders, { batchSize: STORE_BATCH });
		await done;
		expect(results.filter(({ outcome }) => !outcome.ok)).toEqual([]);
		expect(await db.albums.count()).toBe(STORE_BATCH);
		expect(new Set((await db.folders.toArray()).map(({ synced }) => synced))).toEqual(
			new Set([FolderSyncStatus.COMPLETE])
		);
	});
});
