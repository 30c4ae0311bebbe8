// Recommendation rows and the in-progress set, the searches an album leads to, merging and ranking, and the
// runs that need no search.
import 'fake-indexeddb/auto';
import type { Table } from 'dexie';
import { beforeEach, describe, expect, expectTypeOf, it } from 'vitest';
import { db } from '$lib/db/database';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { buildRecommendationQueries } from './queries';
import type { QueryLabel, Recommendation } from './records';
import { mergeCandidates, rankAlbums, recommendSimilarAlbums } from './similar-albums';
import {
	addRecommendation,
	clearRecommendationBuilding,
	getLatestRecommendation,
	isAnyRecommendationBuilding,
	isRecommendationBuilding,
	markRecommendationBuilding
} from './store.svelte';

beforeEach(() => clearAllTables());

function row(seedItemId: string, date: string, title = date): Omit<Recommendation, 'id'> {
	return {
		date,
		seedItemId,
		seedItemType: 'album',
		seedItem: { id: seedItemId, type: 'album', label: `${title} by X` },
		mbQueries: [],
		finalList: [],
		strategy: 'three-queries-local-mix',
		status: 'completed'
	};
}

describe('store', () => {
	it('answers nothing for an album without rows', async () => {
		await addRecommendation(row('other', '2025-01-01T00:00:00.000Z'));
		expect(await getLatestRecommendation('a1')).toBeUndefined();
	});

	it('answers the newest row by date, among equal dates the one added last, whatever was added after', async () => {
		const rows = [
			row('a1', '2025-03-01T00:00:00.000Z', 'newest, first'),
			row('a1', '2025-01-01T00:00:00.000Z', 'older'),
			row('a1', '2025-03-01T00:00:00.000Z', 'newest, last'),
			row('a1', '2025-02-01T00:00:00.000Z', 'older, added last')
		];
		const stored = [];
		for (const r of rows) stored.push(await addRecommendation(r));
		expect(stored.map(({ id }) => typeof id)).toEqual(['number', 'number', 'number', 'number']);
		expect(await getLatestRecommendation('a1')).toEqual(stored[2]);
	});

	it('keeps the table under the one row type', () => {
		expectTypeOf(db.recommendations).toEqualTypeOf<Table<Recommendation, number>>();
	});

	it('keeps one mark per album and reports any build in progress', () => {
		markRecommendationBuilding('a1');
		markRecommendationBuilding('a1');
		markRecommendationBuilding('a2');
		clearRecommendationBuilding('a1');
		clearRecommendationBuilding('never');
		expect([
			isRecommendationBuilding('a1'),
			isRecommendationBuilding('a2'),
			isAnyRecommendationBuilding()
		]).toEqual([false, true, true]);
		clearRecommendationBuilding('a2');
		expect(isAnyRecommendationBuilding()).toBe(false);
	});
});

describe('buildRecommendationQueries', () => {
	const x = 'AND NOT artistname:"X"';
	it.each([
		{
			fields: { genre: 'rock', year: 1997, releasecountry: 'GB' },
			queries: [
				['discovery-period', `tag:"rock" AND firstreleasedate:[1995 TO 1999] ${x}`],
				['discovery-regional', `tag:"rock" AND (tag:"british" OR tag:"uk" OR tag:"english") ${x}`],
				['discovery-classic', `tag:"rock" AND (tag:classic OR tag:essential OR tag:masterpiece) ${x}`]
			]
		},
		{
			fields: { genre: 'rock', year: '1997-05-12', releasecountry: 'SE' },
			queries: [
				['discovery-period', `tag:"rock" AND firstreleasedate:[1995 TO 1999] ${x}`],
				['discovery-regional', `tag:"rock"  ${x}`],
				['discovery-classic', `tag:"rock" AND (tag:classic OR tag:essential OR tag:masterpiece) ${x}`]
			]
		},
		{
			fields: { genre: 'jazz-blues', year: 0 },
			queries: [
				['discovery-genre', `tag:"jazz\\-blues" ${x}`],
				['discovery-classic', `tag:"jazz\\-blues" AND (tag:classic OR tag:essential OR tag:masterpiece) ${x}`]
			]
		},
		{
			fields: { genre: 'a"b" OR tag:c', albumartist: 'AC:DC' },
			queries: [
				['discovery-genre', 'tag:"a\\"b\\" OR tag\\:c" AND NOT artistname:"AC\\:DC"'],
				[
					'discovery-classic',
					'tag:"a\\"b\\" OR tag\\:c" AND (tag:classic OR tag:essential OR tag:masterpiece) AND NOT artistname:"AC\\:DC"'
				]
			]
		},
		{ fields: { year: 1997, releasecountry: 'GB' }, queries: [] }
	])('searches for $fields', ({ fields, queries }) => {
		const seed = { ...album('a1', { albumartist: 'X' }), ...fields };
		expect(buildRecommendationQueries(seed).map(({ label, query }) => [label, query])).toEqual(queries);
	});
});

describe('merging and ranking', () => {
	const group = (id: string) => ({
		id,
		title: `Title ${id}`,
		'first-release-date': '1996-02-03',
		'artist-credit': [{ name: `Artist ${id}` }, { name: 'Guest' }]
	});
	const found = (id: string, label: QueryLabel) => ({ group: group(id), label });

	it('merges by release group in order of first appearance, each origin once', () => {
		const merged = mergeCandidates([
			found('r1', 'discovery-period'),
			{ group: { id: 'r2', title: 'Bare' }, label: 'discovery-period' },
			found('r1', 'discovery-classic'),
			found('r1', 'discovery-classic')
		]);
		expect(merged).toEqual([
			{
				mbid: 'r1',
				title: 'Title r1',
				artist: 'Artist r1',
				year: '1996',
				origins: ['discovery-period', 'discovery-classic']
			},
			{ mbid: 'r2', title: 'Bare', artist: '', year: '', origins: ['discovery-period'] }
		]);
		expect(rankAlbums([...merged].reverse()).map(({ mbid }) => mbid)).toEqual(['r1', 'r2']);
	});

	it('keeps 20 of many equally ranked albums', () => {
		const many = mergeCandidates(Array.from({ length: 35 }, (_, i) => found(`r${i}`, 'discovery-genre')));
		const ranked = rankAlbums(many);
		expect(ranked).toHaveLength(20);
		expect(new Set(ranked.map(({ mbid }) => mbid)).size).toBe(20);
	});
});

describe('recommendSimilarAlbums', () => {
	it.each(['title', 'albumartist', 'albumId'])('refuses an album without %s', async (field) => {
		markRecommendationBuilding('a1');
		await expect(recommendSimilarAlbums(album('a1', { [field]: '' }))).rejects.toThrow(
			'Incomplete album metadata for recommendation'
		);
		expect(isRecommendationBuilding('a1')).toBe(true);
		clearRecommendationBuilding('a1');
	});

	it('stores an empty recommendation for an album without genre and clears its mark', async () => {
		markRecommendationBuilding('a1');
		const stored = await recommendSimilarAlbums(album('a1', { title: 'T', albumartist: 'X' }));
		expect(stored).toEqual(
			expect.objectContaining({
				seedItemId: 'a1',
				seedItem: { id: 'a1', type: 'album', label: 'T by X' },
				mbQueries: [],
				finalList: [],
				strategy: 'three-queries-local-mix',
				status: 'completed'
			})
		);
		expect(stored.date).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
		expect(await getLatestRecommendation('a1')).toEqual(stored);
		expect(isRecommendationBuilding('a1')).toBe(false);
	});
});
