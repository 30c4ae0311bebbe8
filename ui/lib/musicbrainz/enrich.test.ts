// The automatic enrichment of a library over a real (in-memory) database, with the release writing stood in:
// the albums it takes (or the one asked for), one progress record per album with the pause between them,
// a stop, a failing album, and the enrich job's progress fields.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { getAlbum, putAlbum } from '$lib/db/albums';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import type { LibraryJob } from '$lib/platform/jobs.svelte';
import { applyMusicBrainzRelease } from './apply';
import { enrichLibraryAlbums, runEnrichJob } from './enrich';

vi.mock('./apply', () => ({ applyMusicBrainzRelease: vi.fn() }));
const apply = vi.mocked(applyMusicBrainzRelease);

const tagged = (albumId: string, matchedAt: string, fields = {}) =>
	album(albumId, {
		musicbrainz_releasegroupid: `rg-${albumId}`,
		musicbrainz_albumid: `rel-${albumId}`,
		musicbrainz: { status: 'tagged', source: 'file', matchedAt },
		...fields
	});

beforeEach(async () => {
	await clearAllTables();
	vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
	apply.mockReset();
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	apply.mockResolvedValue({ albumId: '', matchedAt: '', tracksUpdated: 0 });
	await Promise.all([
		putAlbum(tagged('second', '2024-02')),
		putAlbum(tagged('first', '2024-01')),
		putAlbum(tagged('third', '2024-03')),
		putAlbum(tagged('other-library', '2024-01', { libraryId: 'lib-b', libraryIds: ['lib-b'] })),
		putAlbum(
			tagged('matched', '2024-01', { musicbrainz: { status: 'matched', source: 'api', matchedAt: '' } })
		),
		putAlbum(tagged('no-release', '2024-01', { musicbrainz_albumid: undefined }))
	]);
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

/** Moves the fake clock on until the work is done; database reads between pauses take no fake time. */
async function settle<T>(work: Promise<T>): Promise<T> {
	let finished = false;
	void work.finally(() => (finished = true)).catch(() => {});
	while (!finished) await vi.advanceTimersByTimeAsync(100);
	return work;
}

/** Drains the sequence, noting the fake clock at each record. */
async function drain(sequence: AsyncGenerator<{ current: number }>) {
	const seen: [current: number, at: number][] = [];
	const start = Date.now();
	await settle(
		(async () => {
			for await (const progress of sequence) seen.push([progress.current, Date.now() - start]);
		})()
	);
	return seen;
}

it('applies the tagged albums of the library in match order, three seconds apart', async () => {
	const seen = await drain(enrichLibraryAlbums({ libraryId: 'lib-a' }));
	expect(seen.map(([current]) => current)).toEqual([1, 2, 3]);
	// The clock moves in steps of 0.1 s, so each wait shows as the pause itself.
	expect(seen.slice(1).map(([, at], i) => at - seen[i][1])).toEqual([3000, 3000]);
	expect(apply.mock.calls.map(([request]) => request)).toEqual(
		['first', 'second', 'third'].map((id) => ({
			albumId: id,
			releaseGroupId: `rg-${id}`,
			releaseId: `rel-${id}`,
			asListed: expect.objectContaining({ albumId: id })
		}))
	);
});

it('applies only the album asked for, and none when it is not one to enrich', async () => {
	await drain(enrichLibraryAlbums({ libraryId: 'lib-a', albumId: 'second' }));
	await drain(enrichLibraryAlbums({ libraryId: 'lib-a', albumId: 'matched' }));
	expect(apply.mock.calls.map(([request]) => request.albumId)).toEqual(['second']);
});

it('ends before the next album when a stop is asked during the pause', async () => {
	let stop = false;
	const sequence = enrichLibraryAlbums({ libraryId: 'lib-a', shouldStop: () => stop });
	const first = await sequence.next();
	expect(first.value).toEqual({ current: 1, total: 3, albumId: 'first' });
	const next = sequence.next();
	await vi.advanceTimersByTimeAsync(1000);
	stop = true;
	expect((await settle(next)).done).toBe(true);
	expect(apply).toHaveBeenCalledTimes(1);
});

it('keeps a failing album’s error on it and leaves it out of the next run', async () => {
	apply.mockImplementation(async ({ albumId }) => {
		if (albumId === 'second') throw new Error('HTTP 404');
		return { albumId, matchedAt: '', tracksUpdated: 0 };
	});
	const records: unknown[] = [];
	await settle(
		(async () => {
			for await (const progress of enrichLibraryAlbums({ libraryId: 'lib-a' })) records.push(progress);
		})()
	);
	expect(records[1]).toEqual({ current: 2, total: 3, albumId: 'second', error: 'HTTP 404' });
	const failed = (await getAlbum('second'))!;
	expect(failed.musicbrainz).toMatchObject({ status: 'tagged', enrichError: 'HTTP 404' });
	expect(failed.musicbrainz.matchedAt).not.toBe('2024-02');

	apply.mockClear();
	await drain(enrichLibraryAlbums({ libraryId: 'lib-a' }));
	expect(apply.mock.calls.map(([request]) => request.albumId)).toEqual(['first', 'third']);
});

it('writes the progress into the job and ends with the total', async () => {
	const job = { libraryId: 'lib-a', cancelRequested: false } as LibraryJob;
	expect(await settle(runEnrichJob(job))).toEqual({ total: 3 });
	expect([job.enrichCurrent, job.enrichTotal]).toEqual([3, 3]);
	expect(await runEnrichJob({ libraryId: 'empty' } as LibraryJob)).toEqual({ total: 0 });
});
