// The index engine against MiniSearch itself: the same documents and queries must give the same hits,
// in the same order, with the same scores and the same account of what matched.
import MiniSearch from 'minisearch';
import { describe, expect, it, vi } from 'vitest';
import { SearchEngine, type QueryOptions, type Found, type Kept } from './engine';

interface Song {
	id: string;
	title: string;
	album: string;
	artist: string;
	track: { no: number };
}

const storeFields = ['title', 'album', 'artist', 'track'];
const fields: (keyof Song & string)[] = ['title', 'album', 'artist'];

// Seeded, so every run compares the same library.
function random(seed: number) {
	return () => {
		seed = (seed + 0x6d2b79f5) | 0;
		let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
		t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

const words = [
	'love',
	'lover',
	'lovers',
	'live',
	'moon',
	'river',
	'kat',
	'kati',
	'katie',
	'night',
	'nights',
	'blue',
	'side',
	'a',
	'b',
	'ab',
	'ac',
	'hello',
	'help',
	'helm',
	'over',
	'the',
	'in',
	'dream',
	'dreams',
	'dreamer'
];

/** `perAlbum` songs in a row share their album and artist texts, as an album's tracks do. */
function library(count: number, perAlbum = 1): Song[] {
	const next = random(7);
	// Early words come up far more often, as common words of real titles do.
	const word = () => words[Math.floor(next() ** 2 * words.length)];
	const phrase = (most: number) =>
		Array.from({ length: 1 + Math.floor(next() * most) }, word)
			.map((w) => w[0].toUpperCase() + w.slice(1))
			.join(next() < 0.2 ? ', ' : ' ');
	let album = '';
	let artist = '';
	return Array.from({ length: count }, (_, i) => {
		if (i % perAlbum === 0) [album, artist] = [phrase(2), phrase(2)];
		return { id: `s${i}`, title: phrase(4), album, artist, track: { no: (i % 12) + 1 } };
	});
}

const queries = [
	'love',
	'LOVE',
	'lov',
	'kat',
	'kati',
	'katy',
	'helo',
	'ab',
	'a',
	'moon river',
	'kat kati',
	'love love',
	'dreams of the night',
	'zzz',
	'b, side!',
	'nite',
	'dreamers'
];

function reference(songs: Song[]) {
	const index = new MiniSearch<Song>({
		fields,
		storeFields,
		searchOptions: { prefix: true, fuzzy: 0.2, combineWith: 'OR' }
	});
	index.addAll(songs);
	return index;
}

function engine(songs: Song[]) {
	const index = new SearchEngine({
		idField: 'id',
		fields,
		storeFields: ['id', ...storeFields],
		toHit: (id: string, score: number, found: Found, { values, rows }: Kept, no: number) => ({
			id,
			score,
			...found,
			...Object.fromEntries(
				storeFields.map((field, i) => [field, values[rows[no * (storeFields.length + 1) + i + 1]]])
			)
		})
	});
	for (const song of songs) index.add(song);
	return index;
}

describe.each([
	['songs of as many albums', 1],
	['albums of ten songs', 10]
])('SearchEngine over %s', (_, perAlbum) => {
	const songs = library(400, perAlbum);
	const ours = engine(songs);
	const theirs = reference(songs);

	it.each<[string, QueryOptions]>([
		['prefix and fuzzy', { prefix: true, fuzzy: 0.2 }],
		['exact and fuzzy', { prefix: false, fuzzy: 0.2 }],
		['prefix only', { prefix: true, fuzzy: false }]
	])('ranks and reports every query as MiniSearch does (%s)', (_, options) => {
		for (const query of queries) {
			const expected = theirs.search(query, { prefix: options.prefix, fuzzy: options.fuzzy });
			const actual = ours.search(query, options).hits();
			expect(
				actual.map((hit) => hit.id),
				query
			).toEqual(expected.map((hit) => hit.id));
			actual.forEach((hit, i) => {
				const { score, ...rest } = expected[i];
				expect(hit.score, `${query} #${i}`).toBeCloseTo(score, 9);
				expect({ ...hit, score: 0 }, `${query} #${i}`).toEqual({ ...rest, score: 0 });
			});
		}
	});

	it('gives the best hits, of all or of those a kept field lets through, as the whole list has them', () => {
		// Grouped by the track number's remainder by 3; groups 0 and 2 kept.
		const groupOf = vi.fn((track: unknown) => (track as Song['track']).no % 3);
		const keep = vi.fn((group: number) => group !== 1);
		const where = { field: 'track', groupOf, keep };
		const asked = new Set<unknown>();
		for (const query of queries) {
			const ranking = ours.search(query, { prefix: true, fuzzy: 0.2 });
			const all = ranking.hits();
			const shown = all.filter((hit) => (hit as unknown as Song).track.no % 3 !== 1);
			expect(ranking.length, query).toBe(all.length);
			for (const count of [0, 1, 5, 20, all.length + 1]) {
				expect(ranking.best(count), `${query}, ${count}`).toEqual({
					hits: all.slice(0, count),
					kept: all.length
				});
				keep.mockClear();
				expect(ranking.best(count, where), `${query}, ${count} grouped`).toEqual({
					hits: shown.slice(0, count),
					kept: shown.length
				});
				// Each group is asked about once in a call; each kept value's group once in the index's life.
				expect(keep.mock.calls.length, query).toBe(new Set(keep.mock.calls.map(([group]) => group)).size);
				for (const [value] of groupOf.mock.calls) asked.add(value);
				expect(groupOf.mock.calls.length, query).toBe(asked.size);
			}
		}
	});

	it('counts a replaced document only as its new version', () => {
		const replaced = engine(songs);
		const changed = songs.slice(0, 50).map((song) => ({ ...song, title: `${song.title} Dreamer` }));
		for (const song of changed) replaced.add(song);
		const fresh = engine([...songs.slice(50), ...changed]);
		expect(replaced.size).toBe(songs.length);
		for (const query of ['dreamer', 'love', 'kati']) {
			const scores = (index: ReturnType<typeof engine>) =>
				Object.fromEntries(
					index
						.search(query, { prefix: true, fuzzy: 0.2 })
						.hits()
						.map((hit) => [hit.id, hit.score])
				);
			expect(scores(replaced), query).toEqual(scores(fresh));
		}
	});

	it('gives nothing for a query without terms or an empty index', () => {
		expect(ours.search(' ?!… — ', { prefix: true }).hits()).toEqual([]);
		expect(engine([]).search('love', { prefix: true }).hits()).toEqual([]);
	});
});
