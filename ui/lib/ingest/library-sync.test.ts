// The library jobs over a real (in-memory) IndexedDB and the real job queue: the ingest's two passes, its
// failures and stop, the chained enrichment, and the one start-up ingest of every enabled library. What
// reading each folder gives is set per test as ready records.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import {
	addLibrary,
	clearLibraries,
	getLibrary,
	hasLibrary,
	updateLibrary
} from '$lib/db/library-registry.svelte';
import { FolderState, FolderSyncStatus, type TrackRecord } from '$lib/db/records';
import { album, folder } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { listJobs, type LibraryJob } from '$lib/platform/jobs.svelte';
import { FuzzySearch } from '$lib/search/fuzzy-search';
import { applyMusicBrainzRelease } from '$lib/musicbrainz/apply';
import {
	autoIngestLibraries,
	enqueueIngestJob,
	enqueueScanJob,
	enqueueScanThenIngest,
	resetLibraryFolders
} from './library-sync';
import { deleteLibrary } from './library-removal';
import { reimportAlbum } from './rebuild';
import { fileNamings, folderContents, listedFolders, readHooks } from './test-folders';
import { parseSourceId } from './source-id';

vi.mock('./folder-track-lister', async (original) => ({
	...(await original<typeof import('./folder-track-lister')>()),
	getFolderTrackLister: (await import('./test-folders')).listStoredFolder,
	folderTrackLister: (await import('./test-folders')).heldFolderLister
}));
vi.mock('./filesystem-source', async (original) => ({
	...(await original<typeof import('./filesystem-source')>()),
	listFilesystemAlbumFolders: (await import('./test-folders')).listListedFolders
}));
vi.mock('./dlna-source', async (original) => ({
	...(await original<typeof import('./dlna-source')>()),
	listDlnaAlbumFolders: (await import('./test-folders')).listListedFolders
}));
vi.mock('./records/read-album', async () => ({
	readAlbum: (await import('./test-folders')).readFolderContents
}));
vi.mock('$lib/musicbrainz/apply', () => ({ applyMusicBrainzRelease: vi.fn() }));
const apply = vi.mocked(applyMusicBrainzRelease);

const F1 = 'filesystem::lib-a::/music/one';
const F2 = 'filesystem::lib-a::/music/two';

async function pendingFolders(...sourceIds: string[]) {
	await db.folders.bulkPut(
		sourceIds.map((sourceId) => folder(sourceId, { synced: FolderSyncStatus.PENDING }))
	);
}

/** The album stored by an ingest of lib-a from F1, then its copy by an ingest of lib-b from `copy`. */
async function storeWithCopy(copy: string, content: Parameters<typeof folderContents.set>[1]) {
	await pendingFolders(F1, copy);
	folderContents.set(F1, content);
	folderContents.set(copy, content);
	await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
	await enqueueIngestJob({ libraryId: 'lib-b' }).finished;
}

/** The jobs queued after the given one finished, once their chaining has run. */
async function queuedAfter(job: LibraryJob): Promise<LibraryJob[]> {
	await job.finished;
	await Promise.resolve();
	return [...listJobs()];
}

beforeEach(async () => {
	for (const level of ['info', 'debug', 'warn', 'error'] as const) {
		vi.spyOn(console, level).mockImplementation(() => {});
	}
	await clearAllTables();
	await clearLibraries();
	folderContents.clear();
	listedFolders.length = 0;
	delete readHooks.onRead;
	delete readHooks.listing;
	apply.mockReset();
	addLibrary({ libraryId: 'lib-a', type: 'filesystem', enabled: true, rootPath: '/music' });
});
afterEach(async () => {
	await Promise.all(listJobs().map((job) => job.finished));
	vi.restoreAllMocks();
});

const entry = (sourceId: string) => {
	const { sourceId: _, synced: __, state: ___, ...fields } = folder(sourceId);
	return { ...fields, sourceId, sourceType: 'filesystem' as const };
};

describe('the scan job', () => {
	it('reports new folders, then the same ones again as skipped, and counts the folders it lists', async () => {
		listedFolders.push(entry(F1), entry(F2));
		const first = enqueueScanJob({ libraryId: 'lib-a' });
		await first.finished;
		expect(first).toMatchObject({ status: 'done', scanFolders: 2 });
		expect(first.result).toEqual({
			scanned: { albums: 2 },
			added: { albums: 2 },
			skipped: 0,
			missing: 0,
			resolved: 0
		});
		const second = await enqueueScanJob({ libraryId: 'lib-a' }).finished;
		expect(second.result).toMatchObject({ added: { albums: 0 }, skipped: 2 });
		expect(getLibrary('lib-a').lastScannedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d$/);
	});

	it('reads an album again from its folder left when the other one is gone', async () => {
		listedFolders.push(entry(F1), entry(F2));
		await enqueueScanJob({ libraryId: 'lib-a' }).finished;
		await db.albums.put(album('album-x', { sourceIds: [F1, F2], sourceId: F1 }));
		folderContents.set(F2, { albumId: 'album-x', tracks: 2 });
		listedFolders.splice(0, 1);
		const job = await enqueueScanJob({ libraryId: 'lib-a' }).finished;
		expect(job.result).toMatchObject({ missing: 1, resolved: 1 });
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F2] });
	});

	it('fails a library of an unknown type and queues nothing after it', async () => {
		addLibrary({ libraryId: 'odd', type: 'ftp' as never, enabled: true });
		const job = enqueueScanThenIngest({ libraryId: 'odd' });
		expect(await queuedAfter(job)).toEqual([]);
		expect(job).toMatchObject({ status: 'failed', error: new Error('Unknown library type: ftp') });
		expect(getLibrary('odd').lastScannedAt).toBeUndefined();
	});
});

describe('the ingest job', () => {
	it('reads every folder fully, lists the ones that failed, re-indexes and marks the library imported', async () => {
		await pendingFolders(F1, F2);
		folderContents.set(F1, { albumId: 'album-x', tracks: 3 });
		folderContents.set(F2, new Error('Unknown audio extension: .wv'));
		const job = enqueueIngestJob({ libraryId: 'lib-a' });
		await job.finished;
		expect(job.status).toBe('done');
		expect(job.errors).toEqual([
			{
				type: 'error',
				sourceId: F2,
				title: '/music/two',
				name: 'Error',
				content: 'Unknown audio extension: .wv',
				totals: { artists: 0, albums: 0, tracks: 0, toSync: 2 }
			}
		]);
		expect(await db.folders.get(F1)).toMatchObject({ synced: FolderSyncStatus.COMPLETE });
		expect(await db.folders.get(F2)).toMatchObject({ synced: FolderSyncStatus.FAILED });
		expect(await db.tracks.where('albumId').equals('album-x').count()).toBe(3);
		expect(FuzzySearch.size).toBe(3);
		expect(getLibrary('lib-a').importedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d$/);
	});

	it('fails when every folder failed, without marking the library or queuing the enrichment', async () => {
		await pendingFolders(F1, F2);
		const job = enqueueIngestJob({ libraryId: 'lib-a', chainEnrich: true });
		expect(await queuedAfter(job)).toEqual([]);
		expect(job.status).toBe('failed');
		expect(job.error?.message).toBe('No folder could be read: 2 failed');
		expect(job.errors.map((entry) => (entry as { sourceId: string }).sourceId)).toEqual([F1, F2]);
		expect(getLibrary('lib-a').importedAt).toBeUndefined();
	});

	it('ends done when only a new folder fails while the library holds folders read before', async () => {
		await pendingFolders(F1, F2);
		folderContents.set(F1, { albumId: 'album-x', tracks: 3 });
		folderContents.set(F2, new Error('Unknown audio extension: .wv'));
		await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		await db.folders.update(F2, { synced: FolderSyncStatus.PENDING });
		// Cleared, so that only this job's own mark can set it.
		await updateLibrary('lib-a', { importedAt: undefined });
		const job = enqueueIngestJob({ libraryId: 'lib-a', chainEnrich: true });
		const next = await queuedAfter(job);
		expect(job.status).toBe('done');
		expect(job.errors.map((entry) => (entry as { sourceId: string }).sourceId)).toEqual([F2]);
		expect(getLibrary('lib-a').importedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d$/);
		expect(next.map(({ type }) => type)).toEqual(['enrich']);
	});

	it('reads a folder of one track once: the fast pass reads it whole and the deep pass passes it over', async () => {
		await pendingFolders(F1, F2);
		folderContents.set(F1, { albumId: 'album-x', tracks: 1 });
		folderContents.set(F2, { albumId: 'album-y', tracks: 2 });
		const reads: string[] = [];
		readHooks.onRead = (sourceId) => reads.push(sourceId);
		const job = await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		expect(job.status).toBe('done');
		expect(reads).toEqual([F1, F2, F2]);
		expect((await db.folders.bulkGet([F1, F2])).map((f) => f?.synced)).toEqual([
			FolderSyncStatus.COMPLETE,
			FolderSyncStatus.COMPLETE
		]);
		expect((await db.albums.bulkGet(['album-x', 'album-y'])).map((a) => a?.tracks)).toEqual([1, 2]);
		expect(FuzzySearch.size).toBe(3);
	});

	it('lists each folder once: the deep pass reads on from what the fast pass listed and read', async () => {
		await pendingFolders(F1, F2);
		folderContents.set(F1, { albumId: 'album-x', tracks: 1 });
		folderContents.set(F2, { albumId: 'album-y', tracks: 3 });
		const listings: string[] = [];
		readHooks.listing = async (sourceId) => void listings.push(sourceId);
		const job = await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		expect(job.status).toBe('done');
		expect(listings).toEqual([F1, F2]);
		expect((await db.albums.bulkGet(['album-x', 'album-y'])).map((a) => a?.tracks)).toEqual([1, 3]);
	});

	it('reads the other files of a folder whose first file cannot be read, and fails one none of whose files can be, with each file’s reason', async () => {
		await pendingFolders(F1, F2);
		folderContents.set(F1, { albumId: 'album-x', tracks: 3, failed: 1, unreadableFirst: true });
		folderContents.set(F2, { albumId: 'album-y', tracks: 0, failed: 2, unreadableFirst: true });
		const job = await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		expect(job.status).toBe('done');
		expect(await db.folders.get(F1)).toMatchObject({ synced: FolderSyncStatus.COMPLETE });
		expect(await db.tracks.where('albumId').equals('album-x').count()).toBe(3);
		const failed = await db.folders.get(F2);
		expect(failed).toMatchObject({
			synced: FolderSyncStatus.FAILED,
			error: {
				message: `No tracks could be read for album: ${F2}`,
				files: [
					{ sourceRef: 'unreadable-1.flac', message: 'End of stream' },
					{ sourceRef: 'unreadable-2.flac', message: 'End of stream' }
				]
			}
		});
		expect(job.errors.map((entry) => (entry as { sourceId: string }).sourceId)).toEqual([F2]);
	});

	it('reads no folder gone from its source after "Reset library", and lists none of them', async () => {
		await pendingFolders(F1, F2);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		folderContents.set(F2, { albumId: 'album-y', tracks: 2 });
		await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		await db.folders.update(F2, { state: FolderState.missing });
		folderContents.delete(F2);
		await resetLibraryFolders({ libraryId: 'lib-a' });
		const job = await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		expect(job.errors).toEqual([]);
		expect(await db.albums.get('album-x')).toMatchObject({ tracks: 2 });
	});

	it('lists no error for a folder whose store was refused in the fast pass and done in the deep one', async () => {
		await pendingFolders(F1);
		// An album whose id is no valid key makes the database refuse the whole batch.
		folderContents.set(F1, { albumId: {} as never, tracks: 2 });
		let reads = 0;
		const listed: unknown[] = [];
		const job = enqueueIngestJob({ libraryId: 'lib-a' });
		readHooks.onRead = () => {
			if (reads++ !== 1) return;
			listed.push(...job.errors);
			folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		};
		await job.finished;
		// Refused in the fast pass, listed while the deep pass read it again.
		expect(listed).toHaveLength(1);
		expect(reads).toBe(2);
		expect(await db.albums.get('album-x')).toMatchObject({ tracks: 2 });
		expect(job.errors).toEqual([]);
	});

	it('stops after the fast pass when asked, still chaining the enrichment', async () => {
		await pendingFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 3 });
		const job = enqueueIngestJob({ libraryId: 'lib-a', chainEnrich: true });
		readHooks.onRead = () => job.requestCancel();
		const next = await queuedAfter(job);
		expect(job).toMatchObject({ status: 'done', result: undefined });
		expect(await db.folders.get(F1)).toMatchObject({ synced: FolderSyncStatus.QUICK });
		expect(getLibrary('lib-a').importedAt).toBeUndefined();
		expect(next.map(({ type, label }) => ({ type, label }))).toEqual([
			{ type: 'enrich', label: 'MusicBrainz enrichment' }
		]);
	});
});

describe('"Reset library" after a match made against MusicBrainz', () => {
	const ids = {
		musicbrainz_releasegroupid: 'group-1',
		musicbrainz_albumid: 'release-1',
		musicbrainz_albumartistid: ['artist-1']
	};

	/** The reset, its ingest and the enrichment the ingest chains, all run to their end. */
	async function resetAndReread() {
		await resetLibraryFolders({ libraryId: 'lib-a' });
		const [enrich] = await queuedAfter(enqueueIngestJob({ libraryId: 'lib-a', chainEnrich: true }));
		return enrich.finished;
	}

	it('keeps the match through the re-read and a failed enrichment, and the next reset applies it', async () => {
		await pendingFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		await db.albums.update('album-x', {
			...ids,
			musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z' }
		});
		apply.mockRejectedValue(new Error('Network error: Connection refused'));
		expect(await resetAndReread()).toMatchObject({ status: 'done', enrichTotal: 1 });
		expect(await db.albums.get('album-x')).toMatchObject({
			...ids,
			musicbrainz: { status: 'tagged', source: 'api', enrichError: 'Network error: Connection refused' }
		});

		apply.mockResolvedValue({ albumId: 'album-x', matchedAt: '', tracksUpdated: 2 });
		await resetAndReread();
		const applied = { albumId: 'album-x', releaseGroupId: 'group-1', releaseId: 'release-1' };
		// Each run hands over the album as it listed it, so that a match made meanwhile is passed over.
		const call = [expect.objectContaining(applied)];
		expect(apply.mock.calls).toEqual([call, call]);
	});
});

describe('what the user made of an album, through a change to its folder', () => {
	const createdAt = '2024-05-01T00:00:00.000Z';
	const match = {
		musicbrainz_releasegroupid: 'group-1',
		musicbrainz_albumid: 'release-1',
		musicbrainz_albumartistid: ['artist-1'],
		musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z', tagIds: {} },
		createdAt
	} as const;
	const applied = { albumId: 'album-x', releaseGroupId: 'group-1', releaseId: 'release-1' };

	/** The ingest, run to its end, and the enrichment it chains. */
	async function ingestAndEnrich(job: LibraryJob) {
		const [enrich] = await queuedAfter(job);
		return enrich?.finished;
	}

	/** "Refresh": the scan, the ingest it chains and the enrichment the ingest chains. */
	async function refresh(libraryId = 'lib-a') {
		const [ingest] = await queuedAfter(enqueueScanThenIngest({ libraryId }));
		return ingestAndEnrich(ingest);
	}

	const trackSources = async (albumId: string) =>
		(await db.tracks.where('albumId').equals(albumId).toArray()).map((track) => track.sourceId);

	async function matchedAlbum() {
		listedFolders.push(entry(F1));
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		await refresh();
		await db.albums.update('album-x', match);
	}

	/** The album read from F1 with its copy F2 beside it, matched; the files both hold. */
	async function matchedWithCopyBeside() {
		const files = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
		listedFolders.push(entry(F1), entry(F2));
		folderContents.set(F1, files);
		folderContents.set(F2, files);
		await refresh();
		await db.albums.update('album-x', match);
		return files;
	}

	it('keeps the match and the date of an album whose folder was renamed, through "Refresh"', async () => {
		await matchedAlbum();
		listedFolders.splice(0, 1, entry(F2));
		folderContents.set(F2, { albumId: 'album-x', tracks: 2 });
		await refresh();
		expect(await db.albums.get('album-x')).toMatchObject({
			musicbrainz_albumid: 'release-1',
			musicbrainz: { status: 'tagged', source: 'api' },
			createdAt,
			sourceIds: [F2],
			sourceId: F2
		});
		expect(await trackSources('album-x')).toEqual([F2, F2]);
		expect(await db.folders.get(F1)).toBeUndefined();
		expect(apply).toHaveBeenLastCalledWith(expect.objectContaining(applied));
	});

	it('keeps the listed tracks of an album whose folder was renamed, through "Refresh"', async () => {
		await matchedAlbum();
		const tracks = await db.tracks.where('albumId').equals('album-x').sortBy('track.no');
		// The fast pass reads the first file alone: the second is listed too.
		await db.playlistTracks.bulkAdd(
			tracks.map(({ trackId }, position) => ({ playlistId: 'p', trackId, position, addedAt: '' }))
		);
		listedFolders.splice(0, 1, entry(F2));
		folderContents.set(F2, { albumId: 'album-x', tracks: 2 });
		await refresh();
		const now = await db.tracks.where('albumId').equals('album-x').toArray();
		const listed = (await db.playlistTracks.toArray()).map(({ trackId }) => trackId);
		expect(listed.map((id) => now.find((track) => track.trackId === id)?.sourceId)).toEqual([F2, F2]);
	});

	it('keeps an album whose renamed folder fails its first read, and reads it at the next "Refresh"', async () => {
		await matchedAlbum();
		listedFolders.splice(0, 1, entry(F2));
		folderContents.set(F2, new Error('HTTP 503 Service Unavailable'));
		await refresh();
		expect(await db.albums.get('album-x')).toMatchObject({ createdAt, sourceIds: [F1] });
		expect(await db.folders.get(F2)).toMatchObject({ synced: FolderSyncStatus.FAILED });

		folderContents.set(F2, { albumId: 'album-x', tracks: 2 });
		await refresh();
		expect(await db.albums.get('album-x')).toMatchObject({
			musicbrainz_albumid: 'release-1',
			createdAt,
			sourceIds: [F2]
		});
		expect(await trackSources('album-x')).toEqual([F2, F2]);
		expect(await db.folders.get(F2)).toMatchObject({ synced: FolderSyncStatus.COMPLETE });
	});

	it('deletes an album whose folder is gone for good once the ingest has read the new folders', async () => {
		await matchedAlbum();
		listedFolders.splice(0, 1, entry(F2));
		folderContents.set(F2, { albumId: 'album-y', tracks: 1 });
		await refresh();
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
		expect(await trackSources('album-x')).toEqual([]);
		expect(await db.folders.get(F1)).toBeUndefined();
	});

	describe('a folder moved to another library, its own library refreshed first', () => {
		const moved = 'filesystem::lib-b::/other/one';

		beforeEach(async () => {
			addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
			await matchedAlbum();
			listedFolders.length = 0;
			await refresh('lib-a');
		});

		it('keeps the match and the date, read from the folder where it is now', async () => {
			listedFolders.push(entry(moved));
			folderContents.set(moved, { albumId: 'album-x', tracks: 2 });
			await refresh('lib-b');
			expect(await db.albums.get('album-x')).toMatchObject({
				musicbrainz_albumid: 'release-1',
				musicbrainz: { status: 'tagged', source: 'api' },
				createdAt,
				sourceIds: [moved],
				libraryIds: ['lib-b']
			});
			expect(await trackSources('album-x')).toEqual([moved, moved]);
			expect(await db.folders.get(F1)).toBeUndefined();
		});

		it('deletes the album once the other library, refreshed, has not found it', async () => {
			expect(await db.albums.get('album-x')).toBeDefined();
			await refresh('lib-b');
			expect(await db.albums.count()).toBe(0);
			expect(await db.tracks.count()).toBe(0);
		});
	});

	it('lets the album its folder now reads as take the place of the old one, keeping the match', async () => {
		await matchedAlbum();
		// The album tag corrected: the album's id is a hash of its artist and title.
		folderContents.set(F1, { albumId: 'album-y', tracks: 2, title: 'Corrected' });
		await resetLibraryFolders({ libraryId: 'lib-a' });
		await ingestAndEnrich(enqueueIngestJob({ libraryId: 'lib-a', chainEnrich: true }));
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
		expect(await db.albums.get('album-y')).toMatchObject({
			title: 'Corrected',
			musicbrainz_albumid: 'release-1',
			musicbrainz: { source: 'api' },
			createdAt,
			sourceIds: [F1]
		});
		expect(await trackSources('album-x')).toEqual([]);
		expect(apply).toHaveBeenLastCalledWith(expect.objectContaining({ ...applied, albumId: 'album-y' }));
	});

	it('lets a folder stored before folders noted their album take its place beside a copy elsewhere, through "Reset library"', async () => {
		addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
		const copy = 'filesystem::lib-b::/other/one';
		await matchedAlbum();
		listedFolders.splice(0, 1, entry(copy));
		folderContents.set(copy, { albumId: 'album-x', tracks: 2 });
		await refresh('lib-b');
		await db.folders.update(F1, { albumId: undefined });
		folderContents.set(F1, { albumId: 'album-y', tracks: 2, title: 'Corrected' });
		await resetLibraryFolders({ libraryId: 'lib-a' });
		await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [copy], libraryIds: ['lib-b'] });
		expect(await db.albums.get('album-y')).toMatchObject({
			musicbrainz_albumid: 'release-1',
			createdAt,
			sourceIds: [F1]
		});
		expect(await trackSources('album-y')).toEqual([F1, F1]);
	});

	it.each([
		['in the same library', 'lib-a', F2],
		['in another library', 'lib-b', 'filesystem::lib-b::/other/one']
	])(
		'reads again the copy %s left holding the album once its own folder’s album tag was corrected, through "Reset library"',
		async (_, libraryId, copy) => {
			addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
			const files = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			listedFolders.push(entry(F1));
			folderContents.set(F1, files);
			await refresh();
			await db.albums.update('album-x', match);
			listedFolders.splice(0, 1, entry(copy));
			if (libraryId === 'lib-a') listedFolders.push(entry(F1));
			folderContents.set(copy, files);
			await refresh(libraryId);
			expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1, copy], tracks: 2 });
			folderContents.set(F1, { ...files, albumId: 'album-y', title: 'Corrected' });
			await resetLibraryFolders({ libraryId: 'lib-a' });
			await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
			while (listJobs().length > 0) await Promise.all(listJobs().map((job) => job.finished));
			expect(await db.albums.get('album-y')).toMatchObject({ musicbrainz_albumid: 'release-1', createdAt });
			expect(await db.albums.get('album-x')).toMatchObject({ createdAt, sourceIds: [copy], tracks: 2 });
			expect(await trackSources('album-x')).toEqual([copy, copy]);
		}
	);

	it('keeps the match and the date of an album whose folder was renamed while its copy beside it was retagged, through "Refresh"', async () => {
		const F3 = 'filesystem::lib-a::/music/three';
		const files = await matchedWithCopyBeside();
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1, F2], tracks: 2 });
		listedFolders.splice(0, 2, entry(F2), entry(F3));
		folderContents.delete(F1);
		folderContents.set(F3, files);
		folderContents.set(F2, { ...files, albumId: 'album-z', title: 'Other artist' });
		await db.folders.update(F2, { synced: FolderSyncStatus.PENDING });
		await refresh();
		expect(await db.albums.get('album-x')).toMatchObject({
			musicbrainz_albumid: 'release-1',
			createdAt,
			sourceIds: [F3],
			tracks: 2
		});
		expect(await trackSources('album-x')).toEqual([F3, F3]);
		expect(await db.albums.get('album-z')).toMatchObject({ sourceIds: [F2], tracks: 2 });
	});

	it('hands what the user made of an album to its copy beside it, its album tag corrected, once "Resync" finds the album’s folder holding another album', async () => {
		const files = await matchedWithCopyBeside();
		const tracks = await db.tracks.where('albumId').equals('album-x').sortBy('sourceRef');
		await db.likes.bulkPut([
			{ id: 1, itemId: 'album-x', type: 'album', date: 'T' },
			{ id: 2, itemId: tracks[1].trackId, type: 'track', date: 'T' }
		]);
		await db.playlistTracks.add({ playlistId: 'p', trackId: tracks[0].trackId, position: 0, addedAt: '' });
		await db.covers.put({ albumId: 'album-x', paths: ['x.jpg'], coverCheckedAt: '', updatedAt: '' });
		folderContents.set(F2, { ...files, albumId: 'album-y', title: 'Corrected' });
		folderContents.set(F1, {
			albumId: 'album-z',
			tracks: 2,
			files: ['a.flac', 'b.flac'],
			lengths: [95, 312]
		});
		await reimportAlbum({ albumId: 'album-x' });
		expect(await db.albums.get('album-x')).toBeUndefined();
		expect(await db.albums.get('album-y')).toMatchObject({ createdAt, sourceIds: [F2], tracks: 2 });
		const fileOf = async (trackId: string) => {
			const track = await db.tracks.get(trackId);
			return track && `${track.albumId} ${track.sourceRef}`;
		};
		const likes = await db.likes.orderBy('id').toArray();
		expect(likes.map(({ type, itemId }) => [type, itemId])).toEqual([
			['album', 'album-y'],
			['track', expect.any(String)]
		]);
		expect(await fileOf(likes[1].itemId)).toBe(`album-y ${F2}/02.flac`);
		const [entry] = await db.playlistTracks.toArray();
		expect(await fileOf(entry.trackId)).toBe(`album-y ${F2}/01.flac`);
		expect((await db.covers.toArray()).map(({ albumId }) => albumId)).toEqual(['album-y']);
	});

	it.each([1, 2])(
		'keeps a renamed folder’s album, read from the folder where it is now, beside %i copies elsewhere, through "Refresh"',
		async (count) => {
			const copies = ['lib-b', 'lib-c'].slice(0, count).map((libraryId) => {
				addLibrary({ libraryId, type: 'filesystem', enabled: true, rootPath: `/${libraryId}` });
				return `filesystem::${libraryId}::/${libraryId}/one`;
			});
			const files = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			listedFolders.push(entry(F1));
			await storeWithCopy(copies[0], files);
			for (const copy of copies.slice(1)) {
				await pendingFolders(copy);
				folderContents.set(copy, files);
				await enqueueIngestJob({ libraryId: parseSourceId(copy).libraryId }).finished;
			}
			await db.albums.update('album-x', match);
			listedFolders.splice(0, 1, entry(F2));
			folderContents.delete(F1);
			folderContents.set(F2, files);
			await refresh();
			const stored = await db.albums.get('album-x');
			expect(stored).toMatchObject({ createdAt, tracks: 2 });
			expect(stored?.resolutionStatus).toBeUndefined();
			expect(stored?.sourceIds.sort()).toEqual([F2, ...copies].sort());
			expect(await trackSources('album-x')).not.toContain(F1);
		}
	);

	it.each([
		['', false],
		[', the last read of the copy having failed', true]
	])(
		'lists again the library of the copy left holding the album, which finds it renamed there%s',
		async (_, copyFailed) => {
			addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
			const [G1, G2] = ['filesystem::lib-b::/other/one', 'filesystem::lib-b::/other/two'];
			const files = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			await storeWithCopy(G1, files);
			await db.albums.update('album-x', match);
			if (copyFailed) await db.folders.update(G1, { synced: FolderSyncStatus.FAILED });
			folderContents.delete(G1);
			folderContents.set(G2, files);
			listedFolders.push(entry(G2));
			folderContents.set(F1, { ...files, albumId: 'album-y', title: 'Corrected' });
			await resetLibraryFolders({ libraryId: 'lib-a' });
			await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
			while (listJobs().length > 0) await Promise.all(listJobs().map((job) => job.finished));
			expect(await db.albums.get('album-x')).toMatchObject({ createdAt, sourceIds: [G2], tracks: 2 });
			expect(await trackSources('album-x')).toEqual([G2, G2]);
		}
	);

	it.each([
		['alone in its library', []],
		['beside a new folder of another album', [F2]]
	])(
		'leaves the user to choose among the copies left of an album whose folder was deleted %s, through "Refresh"',
		async (_, added) => {
			addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
			const copies = ['filesystem::lib-b::/other/one', 'filesystem::lib-b::/other/two'];
			const files = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			listedFolders.push(entry(F1));
			await storeWithCopy(copies[0], files);
			await pendingFolders(copies[1]);
			folderContents.set(copies[1], files);
			await enqueueIngestJob({ libraryId: 'lib-b' }).finished;
			listedFolders.splice(0, 1, ...added.map(entry));
			folderContents.delete(F1);
			for (const sourceId of added) folderContents.set(sourceId, { albumId: 'album-y', tracks: 1 });
			await refresh();
			expect(await db.albums.get('album-x')).toMatchObject({
				sourceIds: copies,
				resolutionStatus: 'manual-resolution-needed'
			});
			expect(await db.folders.get(F1)).toBeUndefined();
		}
	);

	it('keeps the tracks of an album waiting for the user to choose among its copies, beside a new album whose tracks’ tags give the same ids, through "Refresh"', async () => {
		addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
		const [G1, G2] = ['filesystem::lib-b::/other/one', 'filesystem::lib-b::/other/two'];
		// Files tagged with no track ids: their tracks' ids come from album, artist and title.
		const files = { tracks: 2, trackIds: ['track-1', 'track-2'], files: ['01.flac', '02.flac'] };
		listedFolders.push(entry(F1));
		await storeWithCopy(G1, { ...files, albumId: 'album-x', lengths: [181, 240] });
		await pendingFolders(G2);
		folderContents.set(G2, { ...files, albumId: 'album-x', lengths: [181, 240] });
		await enqueueIngestJob({ libraryId: 'lib-b' }).finished;
		listedFolders.splice(0, 1);
		folderContents.delete(F1);
		await refresh();
		expect(await db.albums.get('album-x')).toMatchObject({ resolutionStatus: 'manual-resolution-needed' });
		const edition = 'filesystem::lib-b::/other/edition';
		await pendingFolders(edition);
		folderContents.set(edition, { ...files, albumId: 'album-e', lengths: [241, 300] });
		await enqueueIngestJob({ libraryId: 'lib-b' }).finished;
		expect(await db.albums.get('album-x')).toMatchObject({ tracks: 2 });
		expect(await db.tracks.where('albumId').equals('album-x').count()).toBe(2);
		expect(await trackSources('album-e')).toEqual([edition, edition]);
	});

	it.each([
		['retagged where it lies', F1],
		['renamed and retagged', 'filesystem::lib-a::/music/three']
	])(
		'keeps the tracks the album had while the copy it is left with cannot be read, its folder %s, then takes the copy’s',
		async (_, renamed) => {
			const files = await matchedWithCopyBeside();
			listedFolders.splice(0, 1, entry(renamed));
			// Retagged where it lies, the folder is listed as it was: its new tags are read once it is sent to be.
			if (renamed === F1) await db.folders.update(F1, { synced: FolderSyncStatus.PENDING });
			else folderContents.delete(F1);
			folderContents.set(renamed, { ...files, albumId: 'album-y', title: 'Corrected' });
			folderContents.set(F2, new Error('HTTP 503 Service Unavailable'));
			await refresh();
			expect(await db.albums.get('album-y')).toMatchObject({ sourceIds: [renamed], tracks: 2 });
			expect(await db.albums.get('album-x')).toMatchObject({ createdAt, sourceIds: [F2], tracks: 2 });
			expect(await db.tracks.where('albumId').equals('album-x').count()).toBe(2);

			folderContents.set(F2, files);
			await refresh();
			expect(await db.albums.get('album-x')).toMatchObject({ createdAt, sourceIds: [F2], tracks: 2 });
			expect(await trackSources('album-x')).toEqual([F2, F2]);
		}
	);

	it.each([2, 5])(
		'keeps the match and the date of each of %i albums whose album tags were corrected, through "Reset library"',
		async (count) => {
			const folders = Array.from({ length: count }, (_, n) => `filesystem::lib-a::/music/${n}`);
			listedFolders.push(...folders.map(entry));
			folders.forEach((sourceId, n) => folderContents.set(sourceId, { albumId: `album-${n}`, tracks: 2 }));
			await refresh();
			for (const n of folders.keys()) await db.albums.update(`album-${n}`, match);
			folders.forEach((sourceId, n) =>
				folderContents.set(sourceId, { albumId: `corrected-${n}`, tracks: 2, title: 'Corrected' })
			);
			await resetLibraryFolders({ libraryId: 'lib-a' });
			const job = enqueueIngestJob({ libraryId: 'lib-a' });
			await job.finished;
			expect(job.errors).toEqual([]);
			const stored = await db.albums.orderBy('albumId').toArray();
			expect(stored.map(({ albumId }) => albumId)).toEqual(folders.map((_, n) => `corrected-${n}`));
			for (const album of stored) {
				expect(album).toMatchObject({
					musicbrainz_albumid: 'release-1',
					musicbrainz: { source: 'api' },
					createdAt
				});
			}
			expect(await db.tracks.count()).toBe(2 * count);
		}
	);

	it('leaves no track of an album whose folder, retagged to another release group, reads under another id with tracks of the same ids, through "Reset library"', async () => {
		// Files tagged with a release but no track ids: their tracks' ids come from album, artist and title.
		const files = { tracks: 2, trackIds: ['track-1', 'track-2'], files: ['01.flac', '02.flac'] };
		listedFolders.push(entry(F1));
		folderContents.set(F1, { ...files, albumId: 'album-x' });
		await refresh();
		folderContents.set(F1, { ...files, albumId: 'album-y' });
		await resetLibraryFolders({ libraryId: 'lib-a' });
		await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		expect((await db.albums.toArray()).map(({ albumId }) => albumId)).toEqual(['album-y']);
		const tracks = await db.tracks.toArray();
		expect(tracks.map(({ albumId, sourceRef }) => `${albumId} ${sourceRef}`).sort()).toEqual([
			`album-y ${F1}/01.flac`,
			`album-y ${F1}/02.flac`
		]);
	});
});

describe('a media server rebuilt, its container ids given to other albums', () => {
	const D1 = 'dlna::uuid:server::64$1';
	const D2 = 'dlna::uuid:server::64$2';
	const container = (sourceId: string, title: string) => ({
		...entry(sourceId),
		title,
		sourceType: 'dlna' as const
	});
	const createdAt = '2024-05-01T00:00:00.000Z';

	it('reads a known container whose title changed, so the album it holds now is the one kept', async () => {
		addLibrary({ libraryId: 'uuid:server', type: 'dlna', enabled: true, ip: '127.0.0.1' });
		listedFolders.push(container(D1, 'Album A'), container(D2, 'Album B'));
		// The server titles its albums by the album tag of their tracks.
		folderContents.set(D1, { albumId: 'album-a', title: 'Album A', tracks: 2 });
		folderContents.set(D2, { albumId: 'album-b', title: 'Album B', tracks: 3 });
		const [first] = await queuedAfter(enqueueScanThenIngest({ libraryId: 'uuid:server' }));
		await first.finished;
		await db.albums.update('album-b', { createdAt, musicbrainz_albumid: 'release-b' });

		// Album A left the server; album B now sits in the container that held A.
		listedFolders.splice(0, 2, container(D1, 'Album B'));
		folderContents.set(D1, { albumId: 'album-b', title: 'Album B', tracks: 3 });
		folderContents.delete(D2);
		const [second] = await queuedAfter(enqueueScanThenIngest({ libraryId: 'uuid:server' }));
		await second.finished;
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-b']);
		expect(await db.albums.get('album-b')).toMatchObject({ createdAt, sourceIds: [D1] });
		expect(await db.folders.get(D1)).toMatchObject({ title: 'Album B', synced: FolderSyncStatus.COMPLETE });
	});
});

describe('what each read of a scan continues, decided over one state', () => {
	const createdAt = '2024-05-01T00:00:00.000Z';
	const matchOf = (albumId: string) => ({
		musicbrainz_releasegroupid: `group-${albumId}`,
		musicbrainz_albumid: `release-${albumId}`,
		musicbrainz_albumartistid: ['artist-1'],
		musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z', tagIds: {} },
		createdAt
	});
	const held = async () =>
		Object.fromEntries(
			(await db.albums.orderBy('albumId').toArray()).map((stored) => [
				stored.albumId,
				{ release: stored.musicbrainz_albumid, createdAt: stored.createdAt, sourceIds: stored.sourceIds }
			])
		);
	const trackSources = async (albumId: string) =>
		(await db.tracks.where('albumId').equals(albumId).toArray()).map((track) => track.sourceId);

	/** "Refresh" without the enrichment it chains, which pauses between albums. */
	async function refresh(libraryId = 'lib-a') {
		await enqueueScanJob({ libraryId }).finished;
		return enqueueIngestJob({ libraryId }).finished;
	}

	describe('a media server that numbered its containers anew', () => {
		const server = 'uuid:server';
		const D = (n: number) => `dlna::${server}::1$7$${n}`;
		const container = (n: number, title: string) => ({
			...entry(D(n)),
			title,
			sourceType: 'dlna' as const
		});
		// Neighbours alike in length and number of tracks; the server's item names are its own numbers.
		const albumIn = (name: string, firstItem: number) => ({
			albumId: `album-${name}`,
			tracks: 2,
			title: `Album ${name}`,
			trackIds: [`track-${name}1`, `track-${name}2`],
			files: [`${firstItem}.flac`, `${firstItem + 1}.flac`],
			lengths: [200, 201],
			artist: `Artist ${name}`
		});

		beforeEach(() => {
			addLibrary({ libraryId: server, type: 'dlna', enabled: true, ip: '127.0.0.1' });
		});

		async function stored(names: string[]) {
			listedFolders.length = 0;
			names.forEach((name, n) => {
				listedFolders.push(container(n, `Album ${name}`));
				folderContents.set(D(n), albumIn(name, 10 * n));
			});
			await refresh(server);
			for (const name of names) await db.albums.update(`album-${name}`, matchOf(name));
		}

		/** The server's database rebuilt after `gone` left: every later album moves one container down. */
		async function rebuiltWithout(names: string[], order: string[]) {
			listedFolders.length = 0;
			for (const n of names.keys()) folderContents.delete(D(n));
			order.forEach((name, n) => {
				listedFolders.push(container(n, `Album ${name}`));
				folderContents.set(D(n), albumIn(name, 100 + 10 * n));
			});
		}

		it.each([
			['one album removed, the later ones shifted down', ['a', 'b', 'c', 'd'], ['a', 'c', 'd']],
			['two containers swapped', ['a', 'b', 'c'], ['b', 'a', 'c']]
		])(
			'keeps every album its own match and date through "Refresh" and "Reset library": %s',
			async (_, before, after) => {
				await stored(before);
				await rebuiltWithout(before, after);
				const expected = Object.fromEntries(
					after
						.map((name, n) => [`album-${name}`, { release: `release-${name}`, createdAt, sourceIds: [D(n)] }])
						.sort(([a], [b]) => (a < b ? -1 : 1))
				);
				const job = await refresh(server);
				expect(job.errors).toEqual([]);
				expect(await held()).toEqual(expected);
				for (const [n, name] of after.entries())
					expect(await trackSources(`album-${name}`)).toEqual([D(n), D(n)]);

				await resetLibraryFolders({ libraryId: server });
				await enqueueIngestJob({ libraryId: server }).finished;
				expect(await held()).toEqual(expected);
			}
		);

		it.each([
			['two containers swapped', ['b', 'a']],
			['a new album met first, moving the others up', ['n', 'a', 'b']],
			['a new album met first, the last one moving up to a new container', ['n', 'b', 'a']]
		])(
			'keeps every album of a server whose new container for one cannot be read, waiting there: %s',
			async (_, after) => {
				await stored(['a', 'b']);
				await rebuiltWithout(['a', 'b'], after);
				const unreadable = after.indexOf('a');
				// None of its files can be read: the fast pass leaves it for the deep one, where it fails.
				folderContents.set(D(unreadable), {
					albumId: 'album-a',
					tracks: 0,
					failed: 2,
					unreadableFirst: true
				});
				await refresh(server);
				const expected = Object.fromEntries(
					after.flatMap((name, n) =>
						name === 'n'
							? []
							: [[`album-${name}`, { release: `release-${name}`, createdAt, sourceIds: [D(n)] }]]
					)
				);
				expect(await held()).toMatchObject(expected);
				for (const [n, name] of after.entries())
					if (name !== 'n') expect(await trackSources(`album-${name}`)).toEqual([D(n), D(n)]);

				// Once it can be read, it is read as the album it holds.
				folderContents.set(D(unreadable), albumIn('a', 110));
				await resetLibraryFolders({ libraryId: server });
				await enqueueIngestJob({ libraryId: server }).finished;
				expect(await held()).toMatchObject(expected);
				expect(await db.tracks.where('albumId').equals('album-a').sortBy('sourceRef')).toMatchObject(
					['110.flac', '111.flac'].map((name) => ({ sourceRef: `${D(unreadable)}/${name}` }))
				);
			}
		);

		it('keeps an album whose new container cannot be read there, though the server lists no container under its title', async () => {
			await stored(['a', 'b']);
			await rebuiltWithout(['a', 'b'], ['b', 'a']);
			// The server lists its containers under names of its own, which tell no album.
			for (const [n, folder] of listedFolders.entries()) folder.title = `Folder ${n}`;
			folderContents.set(D(1), { albumId: 'album-a', tracks: 0, failed: 2, unreadableFirst: true });
			await refresh(server);
			expect(await held()).toEqual({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-b': { release: 'release-b', createdAt, sourceIds: [D(0)] }
			});
		});

		it('keeps an album whose new container cannot be read there, though the album put in its container is of its artist', async () => {
			await stored(['a', 'b']);
			await rebuiltWithout(['a', 'b'], ['b', 'a']);
			folderContents.set(D(0), { ...albumIn('b', 100), artist: 'Artist a' });
			folderContents.set(D(1), { albumId: 'album-a', tracks: 0, failed: 2, unreadableFirst: true });
			await refresh(server);
			expect(await held()).toEqual({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-b': { release: 'release-b', createdAt, sourceIds: [D(0)] }
			});
		});

		it('keeps an album whose new container cannot be read in the container the server lists under its title', async () => {
			await stored(['a', 'b', 'c']);
			// b left the server, and a and c swapped: b's container, the one a is in now, cannot be read.
			await rebuiltWithout(['a', 'b', 'c'], ['c', 'a']);
			folderContents.set(D(1), { albumId: 'album-a', tracks: 0, failed: 2, unreadableFirst: true });
			await refresh(server);
			expect(await held()).toEqual({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-c': { release: 'release-c', createdAt, sourceIds: [D(0)] }
			});
		});

		it('keeps an album retagged in a container of its own, beside the one now in its container that cannot be read', async () => {
			await stored(['a', 'b']);
			await rebuiltWithout(['a', 'b'], ['n', 'a', 'b']);
			folderContents.set(D(1), { albumId: 'album-a', tracks: 0, failed: 2, unreadableFirst: true });
			// b's files now carry the ids of another release group, as many and as long.
			folderContents.set(D(2), {
				...albumIn('b', 120),
				albumId: 'album-b2',
				trackIds: ['track-b21', 'track-b22']
			});
			await refresh(server);
			expect(await held()).toMatchObject({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-b2': { release: 'release-b', createdAt, sourceIds: [D(2)] }
			});
		});

		it('keeps the match and the date of an album retagged in its container, its album tag, artists and a title changed', async () => {
			await stored(['a']);
			folderContents.set(D(0), {
				...albumIn('a', 0),
				albumId: 'album-a2',
				artist: 'Artist A (fixed)',
				trackIds: ['track-a1 (fixed)', 'track-a2']
			});
			listedFolders.splice(0, 1, container(0, 'Album A (fixed)'));
			await refresh(server);
			expect(await held()).toEqual({
				'album-a2': { release: 'release-a', createdAt, sourceIds: [D(0)] }
			});
		});

		it('deletes the album whose container left the server once "Resync" of another has read every container listed since', async () => {
			// The server is the one library, whose folder gone no other may hold.
			await updateLibrary('lib-a', { enabled: false });
			await stored(['a', 'b', 'c']);
			// c left the server and a and b swapped; the store of the "Refresh" that listed it was refused.
			await rebuiltWithout(['a', 'b', 'c'], ['b', 'a']);
			await enqueueScanJob({ libraryId: server }).finished;
			await reimportAlbum({ albumId: 'album-a' });
			expect(await held()).toEqual({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-b': { release: 'release-b', createdAt, sourceIds: [D(0)] }
			});
			expect(await db.folders.get(D(2))).toBeUndefined();
		});

		it('keeps every album through "Resync" of one whose container holds a new album, the others, listed since, failing their reads', async () => {
			await stored(['a', 'b']);
			await rebuiltWithout(['a', 'b'], ['n', 'a', 'b']);
			for (const n of [1, 2]) folderContents.set(D(n), new Error('Connection reset'));
			await enqueueScanJob({ libraryId: server }).finished;
			await reimportAlbum({ albumId: 'album-a' });
			expect(await held()).toEqual({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-b': { release: 'release-b', createdAt, sourceIds: [D(2)] },
				'album-n': { release: undefined, createdAt: expect.any(String), sourceIds: [D(0)] }
			});
			expect(await trackSources('album-b')).toEqual([D(2), D(2)]);
		});

		it('keeps the match and the date of an album its "Resync" finds moved and retagged, its container holding a new album, the server listed since but not read', async () => {
			await stored(['a', 'b']);
			await rebuiltWithout(['a', 'b'], ['n', 'a', 'b']);
			// a's album tag corrected: its titles, numbers and lengths are as they were.
			folderContents.set(D(1), { ...albumIn('a', 110), albumId: 'album-a2', title: 'Album A2' });
			listedFolders.splice(1, 1, container(1, 'Album A2'));
			await enqueueScanJob({ libraryId: server }).finished;
			await reimportAlbum({ albumId: 'album-a' });
			expect(await held()).toEqual({
				'album-a2': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-b': { release: 'release-b', createdAt, sourceIds: [D(2)] },
				'album-n': { release: undefined, createdAt: expect.any(String), sourceIds: [D(0)] }
			});
			expect(await trackSources('album-a2')).toEqual([D(1), D(1)]);
		});

		it('keeps the date of an album whose match titled its tracks anew, retagged in its container in album tag, artists and release', async () => {
			await stored(['a']);
			// The match titled the tracks by the release's recordings, noting the titles their tags gave.
			await db.tracks
				.where('albumId')
				.equals('album-a')
				.modify((track) => {
					Object.assign(track, { taggedTitle: track.title, title: `Recording ${track.track.no}` });
				});
			folderContents.set(D(0), {
				...albumIn('a', 0),
				albumId: 'album-a2',
				title: 'Album A (fixed)',
				artist: 'Artist A (fixed)',
				trackIds: ['track-a21', 'track-a22'],
				titles: ['track-a1', 'track-a2']
			});
			listedFolders.splice(0, 1, container(0, 'Album A (fixed)'));
			await refresh(server);
			expect(await held()).toMatchObject({ 'album-a2': { createdAt, sourceIds: [D(0)] } });
			expect(await db.albums.get('album-a')).toBeUndefined();
		});

		it('gives no album the match of the one whose container it was put in, however alike their lengths', async () => {
			await stored(['a', 'b']);
			// a left the server, and a new album of as many tracks, as long, was met first.
			await rebuiltWithout(['a', 'b'], ['n', 'b']);
			await refresh(server);
			expect(await held()).toEqual({
				'album-b': { release: 'release-b', createdAt, sourceIds: [D(1)] },
				'album-n': { release: undefined, createdAt: expect.not.stringMatching(createdAt), sourceIds: [D(0)] }
			});
		});

		it.each([
			['as they were read', () => {}],
			['titled by its match', (track: TrackRecord) => void (track.title = `Recording ${track.track.no}`)]
		])(
			'gives an album whose container is gone the tracks of the one it moved to, through "Reset library" before a "Refresh": its tracks %s',
			async (_, change) => {
				await stored(['a', 'b', 'c']);
				await db.tracks.where('albumId').equals('album-c').modify(change);
				// The last container left the server, which the library has not listed since.
				await rebuiltWithout(['a', 'b', 'c'], ['a', 'c']);
				await resetLibraryFolders({ libraryId: server });
				await enqueueIngestJob({ libraryId: server }).finished;
				expect(await held()).toMatchObject({
					'album-a': { release: 'release-a', createdAt, sourceIds: [D(0)] },
					'album-c': { release: 'release-c', createdAt, sourceIds: [D(1)] }
				});
				expect(await trackSources('album-c')).toEqual([D(1), D(1)]);
			}
		);

		it.each([
			['two containers swapped', ['a', 'b'], ['b', 'a']],
			['a new album met first, moving the others up', ['a', 'b'], ['n', 'a', 'b']],
			['one album removed, its container gone, and two others swapped', ['a', 'c', 'b'], ['b', 'a']]
		])(
			'keeps the match and the date of an album whose album tag was corrected as the server put it in the container of another: %s',
			async (_, before, after) => {
				await stored(before);
				await rebuiltWithout(before, after);
				// b's album tag corrected: its tracks' ids change with it, their titles, numbers and lengths do not.
				const at = after.indexOf('b');
				folderContents.set(D(at), {
					...albumIn('b', 100 + 10 * at),
					albumId: 'album-b2',
					title: 'Album B (fixed)',
					trackIds: ['track-b21', 'track-b22'],
					titles: ['track-b1', 'track-b2']
				});
				listedFolders.splice(at, 1, container(at, 'Album B (fixed)'));
				await refresh(server);
				expect(await held()).toMatchObject({
					'album-a': { release: 'release-a', createdAt, sourceIds: [D(after.indexOf('a'))] },
					'album-b2': { release: 'release-b', createdAt, sourceIds: [D(at)] }
				});
				expect(await db.albums.get('album-b')).toBeUndefined();
				expect(await trackSources('album-b2')).toEqual([D(at), D(at)]);
			}
		);

		it('keeps the date of an album its server numbered anew and whose album tag was corrected after a "Refresh" stopped after its fast pass', async () => {
			await stored(['a', 'b', 'c']);
			// Every container and item numbered anew, none with an id it had.
			const renumbered = (n: number) => `dlna::${server}::64$${100 + n}`;
			const at = (n: number, title: string) => ({ ...container(n, title), sourceId: renumbered(n) });
			listedFolders.length = 0;
			for (const [n, name] of ['a', 'b', 'c'].entries()) {
				folderContents.delete(D(n));
				listedFolders.push(at(n, `Album ${name}`));
				folderContents.set(renumbered(n), albumIn(name, 100 + 10 * n));
			}
			await enqueueScanJob({ libraryId: server }).finished;
			const stopped = enqueueIngestJob({ libraryId: server });
			readHooks.onRead = () => stopped.requestCancel();
			await stopped.finished;
			delete readHooks.onRead;
			// c's album tag corrected: its titles, numbers and lengths are as they were.
			folderContents.set(renumbered(2), { ...albumIn('c', 120), albumId: 'album-c2', title: 'Album C2' });
			listedFolders.splice(2, 1, at(2, 'Album C2'));
			await refresh(server);
			expect(await held()).toMatchObject({
				'album-a': { createdAt, sourceIds: [renumbered(0)] },
				'album-b': { createdAt, sourceIds: [renumbered(1)] },
				'album-c2': { createdAt, sourceIds: [renumbered(2)] }
			});
			expect(await trackSources('album-c2')).toEqual([renumbered(2), renumbered(2)]);
		});

		it('reads again a container listed under the title it had before a "Reset library" read another album in it', async () => {
			await stored(['a', 'b', 'c']);
			// a and b swapped, which the library has not listed: "Reset library" reads each in the other's container.
			await rebuiltWithout(['a', 'b', 'c'], ['b', 'a', 'c']);
			await resetLibraryFolders({ libraryId: server });
			await enqueueIngestJob({ libraryId: server }).finished;
			// Then b left the server: a is back in its first container, under the title it was listed with then.
			await rebuiltWithout(['b', 'a', 'c'], ['a', 'c']);
			await refresh(server);
			expect(await held()).toEqual({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(0)] },
				'album-c': { release: 'release-c', createdAt, sourceIds: [D(1)] }
			});
			expect(await trackSources('album-a')).toEqual([D(0), D(0)]);
		});

		it.each([
			['a new album met first, moving every other one up a container', ['a', 'b', 'c'], ['n', 'a', 'b', 'c']],
			['two containers swapped', ['a', 'b'], ['b', 'a']]
		])(
			'keeps every album through "Resync" of one whose container holds another album, the server listed since but not read: %s',
			async (_, before, after) => {
				await stored(before);
				await rebuiltWithout(before, after);
				await enqueueScanJob({ libraryId: server }).finished;
				await reimportAlbum({ albumId: 'album-a' });
				const expected = Object.fromEntries(
					after.map((name, n) => [
						`album-${name}`,
						name === 'n'
							? { release: undefined, createdAt: expect.any(String), sourceIds: [D(n)] }
							: { release: `release-${name}`, createdAt, sourceIds: [D(n)] }
					])
				);
				expect(await held()).toEqual(expected);
				for (const [n, name] of after.entries())
					expect(await trackSources(`album-${name}`)).toEqual([D(n), D(n)]);
				await refresh(server);
				expect(await held()).toEqual(expected);
				for (const [n, name] of after.entries())
					expect(await trackSources(`album-${name}`)).toEqual([D(n), D(n)]);
			}
		);

		it('keeps the match and the date of an album whose new container could not be read by the fast pass', async () => {
			await stored(['a', 'b', 'c']);
			// A new album met first moves every other one up a container; b's files fail one read.
			await rebuiltWithout(['a', 'b', 'c'], ['n', 'a', 'b', 'c']);
			folderContents.set(D(2), { ...albumIn('b', 120), failed: 1, unreadableFirst: true });
			await refresh(server);
			expect(await held()).toEqual({
				'album-a': { release: 'release-a', createdAt, sourceIds: [D(1)] },
				'album-b': { release: 'release-b', createdAt, sourceIds: [D(2)] },
				'album-c': { release: 'release-c', createdAt, sourceIds: [D(3)] },
				'album-n': { release: undefined, createdAt: expect.any(String), sourceIds: [D(0)] }
			});
		});
	});

	it('keeps the match and the date of an album whose folder was renamed and album tag corrected in one go', async () => {
		const files = { tracks: 2, files: ['01 One.flac', '02 Two.flac'], lengths: [181, 240] };
		listedFolders.push(entry(F1));
		folderContents.set(F1, { albumId: 'album-x', ...files });
		await refresh();
		await db.albums.update('album-x', matchOf('album-x'));

		listedFolders.splice(0, 1, entry(F2));
		folderContents.set(F2, { albumId: 'album-y', title: 'Corrected', ...files });
		await refresh();
		expect(await held()).toEqual({
			'album-y': { release: 'release-album-x', createdAt, sourceIds: [F2] }
		});
		expect(await trackSources('album-y')).toEqual([F2, F2]);
		expect(await db.folders.get(F1)).toBeUndefined();
	});

	it('gives a new folder of other files, tagged with the release an album gone was matched to, none of that album’s date', async () => {
		listedFolders.push(entry(F1));
		folderContents.set(F1, {
			albumId: 'album-x',
			tracks: 2,
			files: ['01 One.flac', '02 Two.flac'],
			lengths: [181, 240]
		});
		await refresh();
		// The match gave the stored tracks the release's track ids.
		await db.albums.update('album-x', matchOf('album-x'));
		const ids = ['mb-track-1', 'mb-track-2'];
		await db.tracks
			.where('albumId')
			.equals('album-x')
			.modify((track) => {
				track.musicbrainz_trackid = ids[track.track.no - 1];
			});

		listedFolders.splice(0, 1, entry(F2));
		folderContents.set(F2, {
			albumId: 'album-y',
			tracks: 2,
			files: ['01 Uno.flac', '02 Dos.flac'],
			lengths: [300, 310],
			musicbrainzTrackIds: ids
		});
		await refresh();
		expect(await held()).toEqual({
			'album-y': { release: undefined, createdAt: expect.not.stringMatching(createdAt), sourceIds: [F2] }
		});
	});

	describe('an album whose discs lie in two folders of one library', () => {
		const CD1 = 'filesystem::lib-a::/music/Album/CD1';
		const CD2 = 'filesystem::lib-a::/music/Album/CD2';
		const disc = (no: number) => ({
			albumId: 'album-x',
			tracks: 3,
			disc: no,
			trackIds: [1, 2, 3].map((n) => `track-${no}-${n}`),
			files: ['01.flac', '02.flac', '03.flac'],
			lengths: [100 * no + 1, 100 * no + 2, 100 * no + 3]
		});

		/** The listed track on the album's first file of the folder, the liked one on its second. */
		async function expectMarksOn(albumId: string, folder: string) {
			const tracks = await db.tracks.where('albumId').equals(albumId).toArray();
			const fileOf = (trackId: string) => tracks.find((track) => track.trackId === trackId)?.sourceRef;
			expect((await db.playlistTracks.toArray()).map(({ trackId }) => fileOf(trackId))).toEqual([
				`${folder}/01.flac`
			]);
			expect((await db.likes.toArray()).map(({ itemId }) => fileOf(itemId))).toEqual([`${folder}/02.flac`]);
		}

		/** Both discs listed, read, and the album matched by hand. */
		async function storedAndMatched(cd2 = disc(2)) {
			listedFolders.push(entry(CD1), entry(CD2));
			folderContents.set(CD1, disc(1));
			folderContents.set(CD2, cd2);
			await refresh();
			await db.albums.update('album-x', matchOf('album-x'));
		}

		/** The folder holding both discs renamed: the discs' folders under it, as listed now. */
		function renameParent(): [string, string] {
			const [CD1b, CD2b] = [CD1, CD2].map((sourceId) => sourceId.replace('/Album/', '/Album (2)/'));
			listedFolders.splice(0, 2, entry(CD1b), entry(CD2b));
			folderContents.delete(CD1);
			folderContents.delete(CD2);
			folderContents.set(CD1b, disc(1));
			folderContents.set(CD2b, disc(2));
			return [CD1b, CD2b];
		}

		it('lists the tracks of both, and keeps the other disc with the match once one folder is deleted', async () => {
			listedFolders.push(entry(CD1), entry(CD2));
			folderContents.set(CD1, disc(1));
			folderContents.set(CD2, disc(2));
			await refresh();
			expect((await trackSources('album-x')).sort()).toEqual([CD1, CD1, CD1, CD2, CD2, CD2]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6, sourceIds: [CD1, CD2] });
			await db.albums.update('album-x', matchOf('album-x'));
			// Listed tracks of the deleted disc go with it, not to the other disc's files named alike.
			await db.playlistTracks.bulkAdd(
				['track-1-1', 'track-2-2'].map((trackId, position) => ({
					playlistId: 'p',
					trackId,
					position,
					addedAt: ''
				}))
			);

			listedFolders.splice(0, 1);
			folderContents.delete(CD1);
			await refresh();
			expect(await held()).toEqual({
				'album-x': { release: 'release-album-x', createdAt, sourceIds: [CD2] }
			});
			expect(await trackSources('album-x')).toEqual([CD2, CD2, CD2]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 3 });
			expect(await db.folders.get(CD1)).toBeUndefined();
			expect((await db.playlistTracks.toArray()).map(({ trackId }) => trackId)).toEqual(['track-2-2']);
		});

		it('drops the deleted disc’s tracks in the "Refresh" that reads a new folder of the library beside it', async () => {
			await storedAndMatched();

			listedFolders.splice(0, 1, entry(F1));
			folderContents.delete(CD1);
			folderContents.set(F1, { albumId: 'album-n', tracks: 2 });
			await refresh();
			expect(await held()).toMatchObject({
				'album-x': { release: 'release-album-x', createdAt, sourceIds: [CD2] },
				'album-n': { sourceIds: [F1] }
			});
			expect(await trackSources('album-x')).toEqual([CD2, CD2, CD2]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 3 });
			expect(await db.folders.get(CD1)).toBeUndefined();
		});

		it.each([
			['the other disc read too', disc(2), false, ['album-y']],
			['the other disc failing its read', disc(2), true, ['album-x', 'album-y']],
			// Files named "01", "02", "03" and about as long are no copy of the disc: its other disc holds them.
			[
				'the other disc, its files named and as long as this one’s, read too',
				{ ...disc(2), lengths: disc(1).lengths },
				false,
				['album-y']
			]
		])(
			'keeps the match and the date of the disc whose folder was renamed as both discs’ album tag was corrected: %s',
			async (_, cd2, fails, albums) => {
				await storedAndMatched(cd2);
				await db.playlistTracks.add({ playlistId: 'p', trackId: 'track-1-1', position: 0, addedAt: '' });

				const CD1b = `${CD1} (2)`;
				listedFolders.splice(0, 1, entry(CD1b));
				folderContents.delete(CD1);
				folderContents.set(CD1b, { ...disc(1), albumId: 'album-y', title: 'Corrected' });
				folderContents.set(CD2, fails ? new Error('Input/output error') : { ...cd2, albumId: 'album-y' });
				await refresh();
				const stored = await held();
				expect(Object.keys(stored)).toEqual(albums);
				expect(stored['album-y']).toMatchObject({ release: 'release-album-x', createdAt });
				expect((await trackSources('album-y')).sort()).toEqual(
					[CD1b, CD1b, CD1b, ...(fails ? [] : [CD2, CD2, CD2])].sort()
				);
				expect(await db.folders.get(CD1)).toBeUndefined();
				const tracks = await db.tracks.toArray();
				const listed = (await db.playlistTracks.toArray()).map(
					({ trackId }) => tracks.find((track) => track.trackId === trackId)?.sourceRef
				);
				expect(listed).toEqual([`${CD1b}/01.flac`]);
			}
		);

		it('keeps the match and the date with the disc read as the album retagged, both folders renamed with their parent, where the other now holds another album’s files named and as long as its disc’s', async () => {
			await storedAndMatched();
			const [CD1b, CD2b] = ['CD1', 'CD2'].map((name) => `filesystem::lib-a::/music/Album (2)/${name}`);
			listedFolders.splice(0, 2, entry(CD1b), entry(CD2b));
			folderContents.delete(CD1);
			folderContents.delete(CD2);
			const { files, lengths } = disc(1);
			folderContents.set(CD1b, { albumId: 'album-n', tracks: 3, files, lengths, artist: 'Other' });
			folderContents.set(CD2b, { ...disc(2), albumId: 'album-y', title: 'Corrected' });
			await refresh();
			expect(await held()).toEqual({
				'album-n': { release: undefined, createdAt: expect.not.stringMatching(createdAt), sourceIds: [CD1b] },
				'album-y': { release: 'release-album-x', createdAt, sourceIds: [CD2b] }
			});
		});

		it('lists both discs’ tracks of one title, whose tags give them one id, through "Refresh" and "Reset library"', async () => {
			// "Intro" on both discs: album artist, album and title give both tracks one plain id.
			const withIntro = (no: number) => ({
				...disc(no),
				trackIds: ['track-intro', ...disc(no).trackIds.slice(1)]
			});
			listedFolders.push(entry(CD1), entry(CD2));
			folderContents.set(CD1, withIntro(1));
			folderContents.set(CD2, withIntro(2));
			const ids = async () => (await db.tracks.where('albumId').equals('album-x').primaryKeys()).sort();
			await refresh();
			const first = await ids();
			expect((await trackSources('album-x')).sort()).toEqual([CD1, CD1, CD1, CD2, CD2, CD2]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6 });
			await refresh();
			await resetLibraryFolders({ libraryId: 'lib-a' });
			await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
			expect(await ids()).toEqual(first);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6 });
		});

		it('keeps the other discs’ tracks, with the match and no source choice asked, once one folder of three is deleted', async () => {
			const CD3 = 'filesystem::lib-a::/music/Album/CD3';
			listedFolders.push(entry(CD1), entry(CD2), entry(CD3));
			[CD1, CD2, CD3].forEach((sourceId, n) => folderContents.set(sourceId, disc(n + 1)));
			await refresh();
			await db.albums.update('album-x', matchOf('album-x'));

			listedFolders.splice(0, 1);
			folderContents.delete(CD1);
			await refresh();
			expect(await held()).toEqual({
				'album-x': { release: 'release-album-x', createdAt, sourceIds: [CD2, CD3] }
			});
			expect((await trackSources('album-x')).sort()).toEqual([CD2, CD2, CD2, CD3, CD3, CD3]);
			const stored = await db.albums.get('album-x');
			expect(stored).toMatchObject({ tracks: 6, sourceId: CD2 });
			expect(stored?.resolutionStatus).toBeUndefined();
			expect(await db.folders.get(CD1)).toBeUndefined();
		});

		it('keeps the other disc’s tracks through Resync, which reads the album again from its first folder', async () => {
			await storedAndMatched();
			await reimportAlbum({ albumId: 'album-x' });
			expect(await held()).toEqual({
				'album-x': { release: 'release-album-x', createdAt, sourceIds: [CD1, CD2] }
			});
			expect((await trackSources('album-x')).sort()).toEqual([CD1, CD1, CD1, CD2, CD2, CD2]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6 });
			expect((await db.folders.get(CD2))?.synced).toBe(FolderSyncStatus.COMPLETE);
		});

		it('keeps the like, the match and the date once both discs are retagged and one folder renamed, through "Reset library" and "Refresh"', async () => {
			await storedAndMatched();
			await db.likes.put({ id: 1, itemId: 'album-x', type: 'album', date: 'T' });

			const CD1b = `${CD1} (2)`;
			listedFolders.splice(0, 1, entry(CD1b));
			folderContents.delete(CD1);
			folderContents.set(CD1b, { ...disc(1), albumId: 'album-y', title: 'Corrected' });
			folderContents.set(CD2, { ...disc(2), albumId: 'album-y', title: 'Corrected' });
			// The library not listed since: its first folder is read where it was.
			await resetLibraryFolders({ libraryId: 'lib-a' });
			await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
			await refresh();
			expect(await held()).toEqual({
				'album-y': { release: 'release-album-x', createdAt, sourceIds: [CD2, CD1b] }
			});
			expect((await trackSources('album-y')).sort()).toEqual([CD1b, CD1b, CD1b, CD2, CD2, CD2].sort());
			expect((await db.likes.toArray()).map(({ itemId }) => itemId)).toEqual(['album-y']);
		});

		it('keeps the like and the date with the disc left once the other disc is deleted as its folder is renamed and retagged', async () => {
			listedFolders.push(entry(CD1), entry(CD2));
			folderContents.set(CD1, disc(1));
			folderContents.set(CD2, disc(2));
			await refresh();
			await db.likes.put({ id: 1, itemId: 'album-x', type: 'album', date: 'T' });
			const { createdAt } = (await db.albums.get('album-x'))!;

			const CD1b = `${CD1} (2)`;
			listedFolders.splice(0, 2, entry(CD1b));
			folderContents.delete(CD1);
			folderContents.delete(CD2);
			folderContents.set(CD1b, { ...disc(1), albumId: 'album-y', title: 'Retagged' });
			await refresh();
			await refresh();
			expect(Object.keys(await held())).toEqual(['album-y']);
			expect(await db.albums.get('album-y')).toMatchObject({ createdAt, sourceIds: [CD1b] });
			expect((await trackSources('album-y')).sort()).toEqual([CD1b, CD1b, CD1b]);
			expect((await db.likes.toArray()).map(({ itemId }) => itemId)).toEqual(['album-y']);
		});

		it('keeps the listed and liked tracks, the match and the date of the disc whose folder was renamed, through "Refresh"', async () => {
			await storedAndMatched();
			await db.playlistTracks.add({ playlistId: 'p', trackId: 'track-1-1', position: 0, addedAt: '' });
			await db.likes.put({ id: 1, itemId: 'track-1-2', type: 'track', date: 'T' });

			const CD1b = `${CD1} (2)`;
			listedFolders.splice(0, 1, entry(CD1b));
			folderContents.delete(CD1);
			folderContents.set(CD1b, disc(1));
			await refresh();
			expect(await held()).toEqual({
				'album-x': { release: 'release-album-x', createdAt, sourceIds: [CD2, CD1b] }
			});
			expect((await trackSources('album-x')).sort()).toEqual([CD1b, CD1b, CD1b, CD2, CD2, CD2].sort());
			await expectMarksOn('album-x', CD1b);
			expect(await db.folders.get(CD1)).toBeUndefined();
		});

		it.each([
			['apart', [201, 202, 203]],
			// Named alike, the files of the two discs are told apart by their disc numbers alone.
			['a second apart from the other disc’s', [102, 103, 104]]
		])(
			'keeps the listed and liked tracks on their files once both discs, their lengths %s, are retagged and one folder renamed, through "Refresh"',
			async (_, lengths) => {
				listedFolders.push(entry(CD1), entry(CD2));
				folderContents.set(CD1, disc(1));
				folderContents.set(CD2, { ...disc(2), lengths });
				await refresh();
				await db.albums.update('album-x', matchOf('album-x'));
				await db.playlistTracks.add({ playlistId: 'p', trackId: 'track-1-1', position: 0, addedAt: '' });
				await db.likes.put({ id: 1, itemId: 'track-1-2', type: 'track', date: 'T' });

				const CD1b = `${CD1} (2)`;
				const retagged = (no: number) => ({
					...disc(no),
					...(no === 2 && { lengths }),
					albumId: 'album-y',
					title: 'Corrected',
					trackIds: [1, 2, 3].map((n) => `fixed-${no}-${n}`)
				});
				listedFolders.splice(0, 1, entry(CD1b));
				folderContents.delete(CD1);
				folderContents.set(CD1b, retagged(1));
				folderContents.set(CD2, retagged(2));
				await refresh();
				expect(await held()).toEqual({
					'album-y': { release: 'release-album-x', createdAt, sourceIds: [CD2, CD1b] }
				});
				await expectMarksOn('album-y', CD1b);
			}
		);

		it.each([
			['alone', false],
			['beside a new folder of another album', true]
		])(
			'keeps the like, the match and the date with the disc left, retagged where it lies, once the other disc is deleted: %s',
			async (_, beside) => {
				await storedAndMatched();
				await db.likes.put({ id: 1, itemId: 'album-x', type: 'album', date: 'T' });

				listedFolders.splice(1, 1, ...(beside ? [entry(F1)] : []));
				folderContents.delete(CD2);
				folderContents.set(F1, { albumId: 'album-n', tracks: 2 });
				folderContents.set(CD1, { ...disc(1), albumId: 'album-y', title: 'Corrected' });
				await refresh();
				const stored = await held();
				expect(stored['album-x']).toBeUndefined();
				expect(stored['album-y']).toEqual({ release: 'release-album-x', createdAt, sourceIds: [CD1] });
				expect(await trackSources('album-y')).toEqual([CD1, CD1, CD1]);
				expect((await db.likes.toArray()).map(({ itemId }) => itemId)).toEqual(['album-y']);
				expect(await db.folders.get(CD2)).toBeUndefined();
			}
		);

		it('leaves no row of the disc whose folder was moved and retagged to another release, its tracks’ ids kept, and keeps the listed and liked tracks on its files', async () => {
			await storedAndMatched();
			await db.playlistTracks.add({ playlistId: 'p', trackId: 'track-1-1', position: 0, addedAt: '' });
			await db.likes.put({ id: 1, itemId: 'track-1-2', type: 'track', date: 'T' });

			// Another release group gives the album another id; the tags the tracks' ids come from stay.
			const moved = 'filesystem::lib-a::/music/Moved/CD1';
			listedFolders.splice(0, 1, entry(moved));
			folderContents.delete(CD1);
			folderContents.set(moved, { ...disc(1), albumId: 'album-y' });
			await refresh();
			const tracks = await db.tracks.toArray();
			expect(tracks.map(({ albumId, sourceId }) => [albumId, sourceId]).sort()).toEqual(
				[...Array(3).fill(['album-x', CD2]), ...Array(3).fill(['album-y', moved])].sort()
			);
			const fileOf = (trackId: string) => tracks.find((track) => track.trackId === trackId)?.sourceRef;
			expect((await db.playlistTracks.toArray()).map(({ trackId }) => fileOf(trackId))).toEqual([
				`${moved}/01.flac`
			]);
			expect((await db.likes.toArray()).map(({ itemId }) => fileOf(itemId))).toEqual([`${moved}/02.flac`]);
			expect(await db.albums.get('album-y')).toMatchObject({ tracks: 3, createdAt });
		});

		it('keeps the tracks of the disc whose folder was moved, read while the other disc fails its read at two scans in a row', async () => {
			await storedAndMatched();

			const moved = 'filesystem::lib-a::/music/Moved/CD1';
			listedFolders.splice(0, 1, entry(moved));
			folderContents.delete(CD1);
			folderContents.set(moved, disc(1));
			folderContents.set(CD2, new Error('Input/output error'));
			// A "Refresh" stopped before its ingest read anything, then one run to its end.
			await enqueueScanJob({ libraryId: 'lib-a' }).finished;
			await refresh();
			expect(await held()).toEqual({
				'album-x': { release: 'release-album-x', createdAt, sourceIds: [CD2, moved] }
			});
			expect((await trackSources('album-x')).sort()).toEqual([CD2, CD2, CD2, moved, moved, moved].sort());
			expect((await db.albums.get('album-x'))?.resolutionStatus).toBeUndefined();
			expect(await db.folders.get(CD1)).toBeUndefined();
		});

		it.each([
			['through "Refresh"', false],
			['through a "Refresh" stopped after its fast pass, then another', true]
		])(
			'lists every track of both discs, with the listed ones, the match and the date, once the folder holding both is renamed: %s',
			async (_, stoppedFirst) => {
				await storedAndMatched();
				await db.playlistTracks.bulkAdd(
					['track-1-2', 'track-2-3'].map((trackId, position) => ({
						playlistId: 'p',
						trackId,
						position,
						addedAt: ''
					}))
				);

				const [CD1b, CD2b] = renameParent();
				if (stoppedFirst) {
					await enqueueScanJob({ libraryId: 'lib-a' }).finished;
					const stopped = enqueueIngestJob({ libraryId: 'lib-a' });
					readHooks.onRead = () => stopped.requestCancel();
					await stopped.finished;
					delete readHooks.onRead;
				}
				await refresh();
				expect(await held()).toEqual({
					'album-x': { release: 'release-album-x', createdAt, sourceIds: [CD1b, CD2b] }
				});
				const tracks = await db.tracks.where('albumId').equals('album-x').toArray();
				expect(tracks.map((track) => track.sourceId).sort()).toEqual([CD1b, CD1b, CD1b, CD2b, CD2b, CD2b]);
				expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6 });
				const fileOf = (trackId: string) => tracks.find((track) => track.trackId === trackId)?.sourceRef;
				expect((await db.playlistTracks.toArray()).map(({ trackId }) => fileOf(trackId))).toEqual([
					`${CD1b}/02.flac`,
					`${CD2b}/03.flac`
				]);
			}
		);

		it('keeps the match and the date once both discs are retagged and one folder renamed again, after a "Refresh" of the folder holding both, renamed, stopped after its fast pass', async () => {
			await storedAndMatched();
			const [CD1b, CD2b] = renameParent();
			await enqueueScanJob({ libraryId: 'lib-a' }).finished;
			const stopped = enqueueIngestJob({ libraryId: 'lib-a' });
			readHooks.onRead = () => stopped.requestCancel();
			await stopped.finished;
			delete readHooks.onRead;

			const CD1c = `${CD1b} (3)`;
			listedFolders.splice(0, 1, entry(CD1c));
			folderContents.delete(CD1b);
			folderContents.set(CD1c, { ...disc(1), albumId: 'album-y', title: 'Corrected' });
			folderContents.set(CD2b, { ...disc(2), albumId: 'album-y', title: 'Corrected' });
			await refresh();
			expect(await held()).toEqual({
				'album-y': { release: 'release-album-x', createdAt, sourceIds: [CD2b, CD1c] }
			});
		});

		it('keeps the match and the date with the disc left, retagged, once the other is deleted, though a "Reset library" stopped after its fast pass and a Resync read only the deleted one whole', async () => {
			await storedAndMatched();
			await resetLibraryFolders({ libraryId: 'lib-a' });
			const stopped = enqueueIngestJob({ libraryId: 'lib-a' });
			readHooks.onRead = () => stopped.requestCancel();
			await stopped.finished;
			delete readHooks.onRead;
			await reimportAlbum({ albumId: 'album-x' });
			expect((await db.folders.get(CD2))?.synced).toBe(FolderSyncStatus.QUICK);

			listedFolders.splice(0, 1);
			folderContents.delete(CD1);
			folderContents.set(CD2, { ...disc(2), albumId: 'album-y', title: 'Corrected' });
			await refresh();
			expect(await held()).toEqual({
				'album-y': { release: 'release-album-x', createdAt, sourceIds: [CD2] }
			});
			expect(await trackSources('album-y')).toEqual([CD2, CD2, CD2]);
		});

		it('lists the other disc’s tracks, read and then renamed, where the album was read first from a copy of one disc in another library', async () => {
			addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
			const copy = 'filesystem::lib-b::/other/Album/CD1';
			listedFolders.push(entry(copy));
			folderContents.set(copy, disc(1));
			await refresh('lib-b');

			listedFolders.splice(0, 1, entry(CD1), entry(CD2));
			folderContents.set(CD1, disc(1));
			folderContents.set(CD2, disc(2));
			await refresh();
			expect((await trackSources('album-x')).sort()).toEqual([CD2, CD2, CD2, copy, copy, copy]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6, sourceId: copy });

			const CD2b = `${CD2} (2)`;
			listedFolders.splice(1, 1, entry(CD2b));
			folderContents.delete(CD2);
			folderContents.set(CD2b, disc(2));
			await refresh();
			expect((await trackSources('album-x')).sort()).toEqual([CD2b, CD2b, CD2b, copy, copy, copy]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6, sourceIds: [copy, CD1, CD2b] });
		});

		it('keeps the tracks of the folder read first where the other holds copies of the same tracks', async () => {
			listedFolders.push(entry(CD1), entry(CD2));
			folderContents.set(CD1, disc(1));
			folderContents.set(CD2, { ...disc(1), files: ['01.mp3', '02.mp3', '03.mp3'] });
			await refresh();
			expect(await trackSources('album-x')).toEqual([CD1, CD1, CD1]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 3 });
		});
	});
});

describe('deleting a library', () => {
	const G1 = 'filesystem::lib-b::/other/one';
	const createdAt = '2024-05-01T00:00:00.000Z';
	const trackSources = async (albumId: string) =>
		(await db.tracks.where('albumId').equals(albumId).toArray()).map((track) => track.sourceId);

	it('refuses an empty id and touches nothing', async () => {
		await db.albums.put(album('album-1', { libraryId: 'lib-a', libraryIds: ['lib-a'] }));
		await expect(deleteLibrary('')).rejects.toThrow(
			'CRITICAL | deleteLibrary requires a valid libraryId, got: '
		);
		expect(hasLibrary('lib-a')).toBe(true);
		expect(await db.albums.count()).toBe(1);
	});

	it('reads an album it shared again from the folder left, keeping the match and the date', async () => {
		addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
		await storeWithCopy(G1, { albumId: 'album-x', tracks: 2 });
		const musicbrainz = { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z', tagIds: {} };
		await db.albums.update('album-x', { createdAt, musicbrainz_albumid: 'release-1', musicbrainz });
		expect(await trackSources('album-x')).toEqual([F1, F1]);

		await deleteLibrary('lib-a');
		expect(await db.albums.get('album-x')).toMatchObject({
			libraryIds: ['lib-b'],
			libraryId: 'lib-b',
			sourceIds: [G1],
			sourceId: G1,
			createdAt,
			musicbrainz_albumid: 'release-1'
		});
		expect(await trackSources('album-x')).toEqual([G1, G1]);
		// Resync on the album's screen reads it from there too.
		await expect(reimportAlbum({ albumId: 'album-x' })).resolves.toMatchObject({ album: { sourceId: G1 } });

		// Its folder renamed in the library left, the album follows it with none of the tracks gone.
		const G2 = 'filesystem::lib-b::/other/two';
		listedFolders.push(entry(G2));
		folderContents.set(G2, { albumId: 'album-x', tracks: 2 });
		const [ingest] = await queuedAfter(enqueueScanThenIngest({ libraryId: 'lib-b' }));
		await ingest.finished;
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [G2], createdAt });
		expect(await trackSources('album-x')).toEqual([G2, G2]);
	});

	it.each(fileNamings)(
		'hands the match and the date to what the copy left now reads as, its album tag corrected, its files %s',
		async (_, renamed) => {
			addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
			const files = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			await storeWithCopy(G1, files);
			const musicbrainz = { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z', tagIds: {} };
			await db.albums.update('album-x', { createdAt, musicbrainz_albumid: 'release-1', musicbrainz });
			folderContents.set(G1, { ...files, files: renamed, albumId: 'album-y', title: 'Corrected' });
			await deleteLibrary('lib-a');
			expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
			expect(await db.albums.get('album-y')).toMatchObject({
				sourceIds: [G1],
				createdAt,
				musicbrainz_albumid: 'release-1'
			});
		}
	);

	it('keeps the folders of the libraries left of an album three libraries held, read where they are', async () => {
		const H1 = 'filesystem::lib-c::/third/one';
		addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
		addLibrary({ libraryId: 'lib-c', type: 'filesystem', enabled: true, rootPath: '/third' });
		await pendingFolders(F1, G1, H1);
		for (const sourceId of [F1, G1, H1]) folderContents.set(sourceId, { albumId: 'album-x', tracks: 2 });
		for (const libraryId of ['lib-a', 'lib-b', 'lib-c']) await enqueueIngestJob({ libraryId }).finished;
		await db.albums.update('album-x', { createdAt });

		await deleteLibrary('lib-a');
		expect(await db.albums.get('album-x')).toMatchObject({
			libraryIds: ['lib-b', 'lib-c'],
			sourceIds: [G1, H1],
			sourceId: G1,
			createdAt
		});
		expect(await trackSources('album-x')).toEqual([G1, G1]);
		expect((await db.folders.bulkGet([G1, H1])).map((stored) => stored?.synced)).toEqual([
			FolderSyncStatus.COMPLETE,
			FolderSyncStatus.COMPLETE
		]);
	});

	it('deletes an album whose folder is gone and that waited only for it to be listed', async () => {
		addLibrary({ libraryId: 'lib-b', type: 'filesystem', enabled: true, rootPath: '/other' });
		const refreshA = async () => {
			const [ingest] = await queuedAfter(enqueueScanThenIngest({ libraryId: 'lib-a' }));
			await ingest.finished;
		};
		listedFolders.push(entry(F1));
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		await refreshA();
		listedFolders.length = 0;
		await refreshA();
		// The folder may have moved to lib-b, which has not been listed since.
		expect(await db.albums.get('album-x')).toBeDefined();

		await deleteLibrary('lib-b');
		expect(await db.albums.count()).toBe(0);
		expect(await db.tracks.count()).toBe(0);
		expect(await db.folders.count()).toBe(0);
	});

	it('leaves no like, playlist entry, lyrics or cover of the albums and tracks it removes', async () => {
		await pendingFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		await enqueueIngestJob({ libraryId: 'lib-a' }).finished;
		const [trackId] = await db.tracks.toCollection().primaryKeys();
		await db.likes.bulkAdd([
			{ itemId: 'album-x', type: 'album', date: '2025-01-01' },
			{ itemId: String(trackId), type: 'track', date: '2025-01-01' }
		]);
		await db.playlistTracks.add({ playlistId: 'p', trackId: String(trackId), position: 0, addedAt: '' });
		await db.covers.put({ albumId: 'album-x', paths: [], coverCheckedAt: '', updatedAt: '' });
		await deleteLibrary('lib-a');
		const left = await Promise.all([db.likes, db.playlistTracks, db.lyrics, db.covers].map((t) => t.count()));
		expect(left).toEqual([0, 0, 0, 0]);
	});

	it('stops its running import first, so nothing of it is stored after the deletion', async () => {
		const folders = Array.from({ length: 30 }, (_, i) => `filesystem::lib-a::/music/${i}`);
		await pendingFolders(...folders);
		for (const [i, sourceId] of folders.entries())
			folderContents.set(sourceId, { albumId: `album-${i}`, tracks: 2 });
		let deletion: Promise<void> | undefined;
		readHooks.onRead = () => (deletion ??= deleteLibrary('lib-a'));
		const job = enqueueIngestJob({ libraryId: 'lib-a', chainEnrich: true });
		await job.finished;
		await deletion;
		expect(await db.albums.count()).toBe(0);
		expect(await db.tracks.count()).toBe(0);
		expect(await db.folders.count()).toBe(0);
		expect(hasLibrary('lib-a')).toBe(false);
		expect(job.status).toBe('done');
		// The enrichment it chains is not run for a library that is gone.
		expect(listJobs()).toEqual([]);
	});
});

it('queues an ingest for each enabled library once per page load', async () => {
	addLibrary({ libraryId: 'off', type: 'dlna', enabled: false, importedAt: '2024-01-01 00:01' });
	autoIngestLibraries();
	autoIngestLibraries();
	const queued = [...listJobs()];
	expect(queued.map(({ type, libraryId, label }) => ({ type, libraryId, label }))).toEqual([
		{ type: 'ingest', libraryId: 'lib-a', label: 'Ingest metadata' }
	]);
});
