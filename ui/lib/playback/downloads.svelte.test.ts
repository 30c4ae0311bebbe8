// The album download queue over a real (in-memory) database and a stand-in file store: progress per track,
// marks after a partial failure, resuming a stored queue with complete tracks skipped, and copy removal.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import type { TrackRecord } from '$lib/db/records';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { markOffline } from './offline-marks.svelte';

type Downloads = typeof import('./downloads.svelte');

const DATA = '/data';
let files: Set<string>;
let host: FakeHost;
let downloads: Downloads;
/** The album's progress each time a track's download starts. */
let progressAtStart: number[];
const failing = new Set<string>();
/** Files whose existence cannot be checked, as on a storage that fails. */
const unreadable = new Set<string>();

const fileOf = (trackId: string) => `${DATA}/tracks/${trackId}`;
const tracks = ['t1', 't2', 't3', 't4'].map((id) => track(id, 'a1', { sourceRef: `${id}.flac` }));
const urlOf = (trackId: string) => `http://127.0.0.1:8200/MediaItems/${trackId}.flac`;

/** A fresh module, loaded from what local storage holds now. */
async function loadDownloads(stored?: unknown): Promise<Downloads> {
	if (stored !== undefined) localStorage.setItem('downloadQueue', JSON.stringify(stored));
	vi.resetModules();
	downloads = await import('./downloads.svelte');
	return downloads;
}

beforeEach(async () => {
	localStorage.clear();
	await clearAllTables();
	await clearLibraries();
	files = new Set();
	failing.clear();
	unreadable.clear();
	progressAtStart = [];
	host = installFakeHost({
		'plugin:path|resolve_directory': () => DATA,
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
		'plugin:fs|exists': ({ path }) => {
			if (unreadable.has(path as string)) throw `File error: ${path} cannot be read`;
			return files.has(path as string);
		},
		'plugin:fs|remove': ({ path }) => {
			if (!files.delete(path as string)) throw `File error: ${path} not found`;
			return null;
		},
		'plugin:download|download': ({ url, path }) => {
			progressAtStart.push(downloads.DownloadQueue[0].progress);
			// As the real service: http and https only, so a folder's file:// URL is refused.
			if (!/^https?:/.test(url as string)) throw `url scheme is not http or https: ${url}`;
			if (failing.has(url as string)) throw 'HTTP 404 for ' + url;
			files.add(path as string);
			return null;
		},
		'plugin:secrets|delete': () => null
	});
	addLibrary({ libraryId: 'L1', type: 'dlna', ip: '127.0.0.1', lanAvailable: true });
	await db.albums.put(album('a1', { libraryId: 'L1', libraryIds: ['L1'] }));
	await db.tracks.bulkPut(tracks);
});
afterEach(() => {
	// A save still waiting on its timer would fire after the file's environment, and its storage, are gone.
	window.dispatchEvent(new Event('pagehide'));
	host.uninstall();
});

const marks = async () =>
	(await db.downloads.toArray()).map(({ itemId, type }) => `${type}:${itemId}`).sort();

describe('download queue', () => {
	it('downloads tracks in order, marks the good ones and not the album when one fails', async () => {
		const { enqueueAlbumDownload, DownloadQueue } = await loadDownloads();
		failing.add(urlOf('t3'));
		await enqueueAlbumDownload('a1', tracks);
		expect(progressAtStart).toEqual([0, 25, 50, 75]);
		expect(await marks()).toEqual(['track:t1', 'track:t2', 'track:t4']);
		expect(DownloadQueue).toEqual([]);
	});

	it('counts a track whose copy cannot be checked as failed, leaving the album unmarked', async () => {
		const { enqueueAlbumDownload } = await loadDownloads();
		unreadable.add(fileOf('t2'));
		await enqueueAlbumDownload('a1', tracks);
		expect(progressAtStart).toEqual([0, 50, 75]);
		expect(await marks()).toEqual(['track:t1', 'track:t3', 'track:t4']);
	});

	it('resumes a stored album from its first track, skipping complete copies, then marks the album', async () => {
		files.add(fileOf('t1'));
		await markOffline({ itemId: 't1', type: 'track' });
		files.add(fileOf('t2'));
		const { resumeDownloads, DownloadQueue } = await loadDownloads([
			{ albumId: 'a1', tracks },
			{ bad: true }
		]);
		expect($state.snapshot(DownloadQueue)).toEqual([{ albumId: 'a1', tracks, progress: 0 }]);
		await resumeDownloads();
		expect(progressAtStart).toEqual([25, 50, 75]);
		expect(await marks()).toEqual(['album:a1', 'track:t1', 'track:t2', 'track:t3', 'track:t4']);
	});

	it('marks an album without tracks at once and ignores an album already queued', async () => {
		await db.albums.put(album('empty', { libraryId: 'L1', libraryIds: ['L1'] }));
		const { enqueueAlbumDownload, getDownloadProgress } = await loadDownloads();
		const first = enqueueAlbumDownload('a1', tracks);
		expect(getDownloadProgress('a1')).toBe(0);
		await enqueueAlbumDownload('a1', tracks);
		await enqueueAlbumDownload('empty', []);
		await first;
		expect(progressAtStart).toHaveLength(4);
		expect(await marks()).toContain('album:empty');
		expect(() => getDownloadProgress('a1')).toThrow('Album a1 not in download queue');
	});

	it('saves the queue half a second after the last change, without progress', async () => {
		const { enqueueAlbumDownload } = await loadDownloads();
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		try {
			failing.add(urlOf('t1'));
			const work = enqueueAlbumDownload('a1', tracks.slice(0, 1));
			vi.advanceTimersByTime(500);
			expect(JSON.parse(localStorage.getItem('downloadQueue')!)).toEqual([
				{ albumId: 'a1', tracks: tracks.slice(0, 1) }
			]);
			await work;
			vi.advanceTimersByTime(500);
			expect(JSON.parse(localStorage.getItem('downloadQueue')!)).toEqual([]);
		} finally {
			vi.useRealTimers();
		}
	});
});

describe('removeOfflineTracks', () => {
	it('removes each copy and its mark, keeping the mark of a copy it could not remove', async () => {
		const { removeOfflineTracks } = await loadDownloads();
		for (const id of ['t1', 't2']) await markOffline({ itemId: id, type: 'track' });
		files.add(fileOf('t1'));
		const result = await removeOfflineTracks([{ trackId: 't1' }, { trackId: 't2' }] as TrackRecord[]);
		expect(result).toEqual({
			removed: 1,
			failed: 1,
			results: [
				{ trackId: 't1', offline: 'no' },
				{ trackId: 't2', offline: 'yes' }
			]
		});
		expect(await marks()).toEqual(['track:t2']);
	});
});
