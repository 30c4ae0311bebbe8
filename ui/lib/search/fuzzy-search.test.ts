// The track index: term matching, BM25+ scores, replacement, timing
// records and the chunked adding that lets the event loop run in between.
import 'fake-indexeddb/auto';
import type { QueryOptions } from './engine';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { FuzzySearch } from './fuzzy-search';
import { nextTurn } from './next-turn';

const song = (trackId: string, title: string, album = 'Omega', artist = 'Nobody') =>
	track(trackId, `album-of-${trackId}`, { title, album, artist });

const ids = (query: string) =>
	FuzzySearch.search(query)
		.hits()
		.map((hit) => hit.id);

beforeEach(async () => {
	FuzzySearch.clear();
	await clearAllTables();
	vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('matching', () => {
	beforeEach(() => {
		for (const [id, title] of [
			['abcde', 'ABCDE'],
			['hello', 'hello'],
			['ac', 'ac'],
			['side', 'Side A/B: Live!']
		])
			FuzzySearch.add(song(id, title));
	});

	it.each([
		['abc', ['abcde', 'ac'], 'a prefix whatever the case, and one edit in three characters'],
		['HELO', ['hello'], 'one edit in four characters'],
		['ab', ['abcde'], 'no edit for two characters: ab is only a prefix of abcde, not near ac'],
		['live', ['side'], 'terms cut at spaces and punctuation'],
		['b', ['side'], 'a one-letter term between punctuation'],
		['?!… —', [], 'punctuation only, no terms'],
		['zzz hello', ['hello'], 'any query term is enough']
	])('%s finds %j (%s)', (query, expected) => {
		expect(ids(query)).toEqual(expected);
	});

	it('searches the album and artist as well as the title', () => {
		FuzzySearch.add(song('by-artist', 'Untitled', 'Nothing', 'Quasimodo'));
		FuzzySearch.add(song('by-album', 'Untitled', 'Quasars', 'Nobody'));
		expect(ids('quasimodo')).toEqual(['by-artist']);
		expect(ids('quasars')).toEqual(['by-album']);
	});
});

describe('scoring', () => {
	// BM25+ with k1 1.2, b 0.7, delta 0.5, written out apart from the engine.
	const relevance = (N: number, n: number, f: number, L: number, A: number) =>
		Math.log(1 + (N - n + 0.5) / (n + 0.5)) * (0.5 + (f * 2.2) / (f + 1.2 * (0.3 + (0.7 * L) / A)));

	beforeEach(() => {
		FuzzySearch.add(song('exact', 'Love', 'Alpha', 'Xeno'));
		FuzzySearch.add(song('prefix', 'Lovers', 'Beta', 'Yuri'));
		FuzzySearch.add(song('fuzzy', 'Live', 'Gamma', 'Zora'));
		FuzzySearch.add(song('two-terms', 'Moon River', 'Delta', 'Wolf'));
	});

	// Four tracks; every album and artist is one term, the titles hold 1, 1, 1 and 2 terms.
	const N = 4;
	const titleAverage = (1 + 1 + 1 + 2) / 4;

	it('weighs the exact term, a term by one edit and a longer term by prefix, best first', () => {
		const hits = FuzzySearch.search('love').hits();
		const one = relevance(N, 1, 1, 1, titleAverage);
		expect(hits.map((hit) => hit.id)).toEqual(['exact', 'fuzzy', 'prefix']);
		expect(hits[0].score).toBeCloseTo(one, 10);
		expect(hits[1].score).toBeCloseTo(((0.45 * 4) / (4 + 1)) * one, 10);
		expect(hits[2].score).toBeCloseTo(((0.375 * 6) / (6 + 0.3 * 2)) * one, 10);
		expect(hits[1]).toMatchObject({ terms: ['live'], queryTerms: ['love'], match: { live: ['title'] } });
	});

	it('multiplies the sum by the number of query terms that matched', () => {
		const [hit] = FuzzySearch.search('moon river').hits();
		const each = relevance(N, 1, 1, 2, titleAverage);
		expect(hit.id).toBe('two-terms');
		expect(hit.score).toBeCloseTo((each + each) * 2, 10);
	});

	it('lays the given options over the defaults', () => {
		expect(
			FuzzySearch.search('love', { fuzzy: false })
				.hits()
				.map((hit) => hit.id)
		).toEqual(['exact', 'prefix']);
		expect(
			FuzzySearch.search('love', { prefix: false, fuzzy: false })
				.hits()
				.map((hit) => hit.id)
		).toEqual(['exact']);
	});
});

describe('documents', () => {
	it('returns the stored fields the track has, and nothing else of it', () => {
		FuzzySearch.add(track('t1', 'a1', { title: 'Blue', href: 'http://127.0.0.1/t1.flac' }));
		const [hit] = FuzzySearch.search('blue').hits();
		expect(hit).toEqual({
			id: 't1',
			score: expect.any(Number),
			terms: ['blue'],
			queryTerms: ['blue'],
			match: { blue: ['title'] },
			href: 'http://127.0.0.1/t1.flac',
			title: 'Blue',
			album: 'a1',
			artist: 'Artist',
			track: { no: 1, of: null },
			trackId: 't1',
			albumId: 'a1',
			artistId: 'artist-1'
		});
	});

	it('replaces a track added twice', () => {
		FuzzySearch.add(song('t1', 'Before'));
		FuzzySearch.add(song('t1', 'After'));
		expect(FuzzySearch.size).toBe(1);
		expect(ids('before')).toEqual([]);
		expect(ids('after')).toEqual(['t1']);
	});
});

describe('timing', () => {
	const rows = async () => {
		await vi.waitFor(async () => expect(await db.logs.count()).toBeGreaterThan(0));
		return db.logs.toArray();
	};

	it.each<[string, QueryOptions | undefined, object]>([
		['love', undefined, { query: 'love', options: {} }],
		['love', { fuzzy: false }, { query: 'love', options: { fuzzy: false } }]
	])('records %j with options %j', async (query, options, params) => {
		FuzzySearch.search(query, options);
		const [row] = await rows();
		expect(row).toMatchObject({ operation: 'fuzzysearch:search', slow: false });
		expect(JSON.parse(row.params as string)).toEqual(params);
		expect(console.info).toHaveBeenCalledWith('TELEMETRY |', expect.closeTo(row.duration, 2), params);
	});

	it('warns of a search slower than 200 ms', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		vi.spyOn(performance, 'now').mockReturnValueOnce(1000).mockReturnValueOnce(1212.44);
		FuzzySearch.search('slow');
		const params = { query: 'slow', options: {} };
		expect(warn).toHaveBeenCalledWith('SLOW →', 'fuzzysearch:search', '212.4ms', params);
		expect(await rows()).toMatchObject([{ slow: true, duration: 212.44 }]);
	});
});

describe('adding in chunks', () => {
	const tracks = Array.from({ length: 25 }, (_, i) => song(`t${i}`, `Common ${i}`));
	const indexed = () =>
		FuzzySearch.search('common')
			.hits()
			.map((hit) => hit.id)
			.sort((a, b) => Number(a.slice(1)) - Number(b.slice(1)));
	const first = (n: number) => tracks.slice(0, n).map((t) => t.trackId);

	it('adds ten tracks per turn of the event loop, in order', async () => {
		const done = FuzzySearch.addAll(tracks);
		// Each turn this test takes comes after the turn the index asked for just before it.
		expect(indexed()).toEqual(first(10));
		await nextTurn();
		expect(indexed()).toEqual(first(20));
		await nextTurn();
		expect(indexed()).toEqual(first(25));
		await done;
		expect(FuzzySearch.size).toBe(25);
	});

	it('keeps only the chunks added after the index was emptied', async () => {
		const done = FuzzySearch.addAll(tracks);
		FuzzySearch.clear();
		await done;
		expect(indexed()).toEqual(tracks.slice(10).map((t) => t.trackId));
	});

	it('holds each track once when two adds overlap', async () => {
		await Promise.all([FuzzySearch.addAll(tracks), FuzzySearch.addAll(tracks)]);
		expect(FuzzySearch.size).toBe(25);
		expect(indexed()).toEqual(first(25));
	});
});

describe('images', () => {
	const queries = ['love', 'lov', 'moon river', 'after'];
	const answers = () => queries.map((query) => FuzzySearch.search(query).hits());

	beforeEach(() => {
		for (const [id, title] of [
			['t1', 'Love'],
			['t2', 'Lovers'],
			['t3', 'Moon River'],
			['t4', 'Before']
		])
			FuzzySearch.add(song(id, title));
		FuzzySearch.add(song('t4', 'After Love'));
	});

	it('restores an index that answers as the one it was taken of, replaced tracks and all', () => {
		const before = answers();
		const image = FuzzySearch.image();
		FuzzySearch.clear();
		expect(FuzzySearch.restore(image, FuzzySearch.generation)).toBe(true);
		expect(FuzzySearch.size).toBe(4);
		expect(answers()).toEqual(before);
	});

	it('replaces a track of a restored index', () => {
		const image = FuzzySearch.image();
		FuzzySearch.clear();
		FuzzySearch.restore(image, FuzzySearch.generation);
		FuzzySearch.add(song('t2', 'Sunrise'));
		expect(FuzzySearch.size).toBe(4);
		expect(ids('sunrise')).toEqual(['t2']);
		expect(ids('love')).toEqual(['t1', 't4']);
	});

	it('keeps the index of a rebuild begun since', () => {
		const image = FuzzySearch.image();
		const since = FuzzySearch.generation;
		FuzzySearch.clear();
		expect(FuzzySearch.restore(image, since)).toBe(false);
		expect(FuzzySearch.size).toBe(0);
	});
});
