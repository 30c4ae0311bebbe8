// The album screen's maintenance handlers over a real (in-memory) IndexedDB: what each one shows after it
// succeeds, and the notice, kept album and cleared flag after it fails. Ingestion stays the real one unless
// a case gives it a result.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getCover, markCoverAvailable } from '$lib/db/covers';
import { db } from '$lib/db/database';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { reimportAlbum, resolveAlbumSource, type IngestResult } from '$lib/ingest';
import { errorList } from '$lib/platform/error-list.svelte';
import { listJobs } from '$lib/platform/jobs.svelte';
import { AlbumScreen } from './album-screen.svelte';

vi.mock('$lib/ingest', async (original) => {
	const real = await original<typeof import('$lib/ingest')>();
	return {
		reimportAlbum: vi.fn(real.reimportAlbum),
		resolveAlbumSource: vi.fn(real.resolveAlbumSource)
	};
});

const shown = album('a1', { title: 'Shown' });
const shownTracks = [track('t1', 'a1')];
let screen: AlbumScreen;

beforeEach(async () => {
	await clearAllTables();
	await db.albums.put(shown);
	await db.tracks.bulkPut(shownTracks);
	await markCoverAvailable('a1', ['a1-cover.jpg']);
	screen = new AlbumScreen(shown, shownTracks);
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
	errorList.clear();
	vi.restoreAllMocks();
});

describe('failures', () => {
	const badReleaseId = { musicbrainz_albumid: 'not-an-id' };
	it.each([
		[
			'a cover download',
			badReleaseId,
			(s: AlbumScreen) => s.downloadCover(),
			'ALBUM COVER DOWNLOAD | Invalid MusicBrainz release id: "not-an-id"'
		],
		[
			'a re-ingest',
			{},
			(s: AlbumScreen) => s.resync(),
			'ALBUM RESYNC FROM SOURCE | Folder not found: filesystem::lib-a::a1'
		],
		[
			'a resolve',
			{},
			(s: AlbumScreen) => s.resolve({ sourceId: 's2', libraryId: 'lib-b' }),
			'ALBUM RESOLVE | Album is not resolvable: undefined'
		],
		[
			'a refresh of a deleted album',
			{},
			async (s: AlbumScreen) => {
				await db.albums.delete('a1');
				return s.refresh();
			},
			'POST RECONCILE REFRESH | Album not found: a1'
		]
	])('%s leaves one notice and the screen as it was', async (_, fields, run, message) => {
		const before = { ...shown, ...fields };
		screen = new AlbumScreen(before, shownTracks);
		await run(screen);
		expect(errorList.list.map((notice) => notice.message)).toEqual([message]);
		expect(screen.album).toBe(before);
		expect(screen.tracks).toBe(shownTracks);
		expect([screen.syncing, screen.downloadingCover, screen.coverRefreshKey]).toEqual([false, false, 0]);
	});

	it('a failed cover download has already removed the stored cover', async () => {
		screen = new AlbumScreen({ ...shown, ...badReleaseId }, shownTracks);
		await screen.downloadCover();
		expect(await getCover('a1')).toBeUndefined();
	});
});

describe('successes', () => {
	it('a cover download of an album without a release id asks nothing and reloads the cover', async () => {
		await screen.downloadCover();
		expect(errorList.list).toEqual([]);
		expect(screen.album).toMatchObject({ albumId: 'a1', covers: [] });
		expect(screen.coverRefreshKey).toBe(1);
		expect(await getCover('a1')).toBeUndefined();
	});

	it('a refresh shows the stored album and tracks', async () => {
		await db.albums.update('a1', { title: 'Matched' });
		await db.tracks.put(track('t0', 'a1', { track: { no: 0, of: 2 } }));
		await screen.refresh();
		expect(screen.album.title).toBe('Matched');
		expect(screen.tracks.map((t) => t.trackId)).toEqual(['t0', 't1']);
	});

	it('syncs while a re-ingest runs, then shows the re-read album and tracks', async () => {
		const reread = { album: album('a1', { title: 'Re-read' }), tracks: [track('n1', 'a1')] };
		let finish!: (value: typeof reread) => void;
		vi.mocked(reimportAlbum).mockImplementationOnce(
			() => new Promise((resolve) => (finish = resolve as never))
		);
		const running = screen.resync();
		expect(screen.syncing).toBe(true);
		finish(reread);
		await running;
		expect(screen.syncing).toBe(false);
		expect(screen.album).toBe(reread.album);
		expect(screen.tracks).toBe(reread.tracks);
		expect(reimportAlbum).toHaveBeenCalledWith({ albumId: 'a1' });
		// The album's enrichment follows in the job queue; with no release to apply, the re-read stays shown.
		const [enrichment] = listJobs();
		expect(enrichment).toMatchObject({ type: 'enrich', libraryId: 'lib-a' });
		expect(await enrichment.finished).toMatchObject({ status: 'done', result: { total: 0 } });
		expect(screen.album).toBe(reread.album);
		expect(screen.tracks).toBe(reread.tracks);
	});

	it('a resolve that lands on another album shows that album with its own tracks', async () => {
		const other = album('a2', { title: 'Holder' });
		await db.albums.put(other);
		await db.tracks.put(track('o1', 'a2'));
		vi.mocked(resolveAlbumSource).mockResolvedValueOnce({ album: other } as IngestResult);
		await screen.resolve({ sourceId: 's2', libraryId: 'lib-b' });
		expect(resolveAlbumSource).toHaveBeenCalledWith({ albumId: 'a1', sourceId: 's2', libraryId: 'lib-b' });
		expect(screen.album).toBe(other);
		expect(screen.tracks.map((t) => t.trackId)).toEqual(['o1']);
	});
});
