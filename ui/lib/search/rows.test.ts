// Which hits the search screen shows, against the real library registry and connectivity state, and
// over the real track index against MiniSearch's own ranking of the same library.
import 'fake-indexeddb/auto';
import MiniSearch from 'minisearch';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { track } from '$lib/db/test-rows';
import { addLibrary } from '$lib/db/library-registry.svelte';
import { ConnectivityState, type Override } from '$lib/platform/connectivity.svelte';
import { FuzzySearch, type TrackHit } from './fuzzy-search';
import { emptyMessage, selectRows, type SearchHits } from './rows';

beforeAll(() => {
	addLibrary({ libraryId: 'up', type: 'filesystem', enabled: true, pathAvailable: true });
	addLibrary({ libraryId: 'down', type: 'filesystem', enabled: true, pathAvailable: false });
	addLibrary({ libraryId: 'off', type: 'filesystem', enabled: false, pathAvailable: true });
	addLibrary({ libraryId: 'lan', type: 'dlna', enabled: true, lanAvailable: true });
});

beforeEach(() => vi.spyOn(console, 'debug').mockImplementation(() => {}));

afterEach(() => {
	ConnectivityState.override = undefined;
	ConnectivityState.isRawOnline = true;
	vi.restoreAllMocks();
});

const hit = (trackId: string, albumId: string): TrackHit => ({
	id: trackId,
	trackId,
	title: trackId,
	albumId,
	score: 1,
	terms: [],
	queryTerms: [],
	match: {}
});

/** Hits given as a list, as the index would rank them. */
const listed = (list: TrackHit[]): SearchHits => ({
	length: list.length,
	best: (count, where) => {
		const kept = where
			? list.filter((hit) => where.keep(where.groupOf(hit[where.field as keyof TrackHit])))
			: list;
		return { hits: kept.slice(0, count), kept: kept.length };
	}
});

const albumLibraries = new Map([
	['album-up', 'up'],
	['album-down', 'down'],
	['album-off', 'off'],
	['album-lan', 'lan'],
	['album-gone', 'unregistered']
]);

const hits = [
	hit('t-up', 'album-up'),
	hit('t-down', 'album-down'),
	hit('t-off', 'album-off'),
	hit('t-lan', 'album-lan'),
	hit('t-gone', 'album-gone'),
	hit('t-unmapped', 'album-unknown')
];

const shown = (rows: { id: string }[]) => rows.map((row) => row.id);

describe('selectRows', () => {
	it.each<[string, Override, boolean, string[]]>([
		['reachable libraries only', undefined, true, ['t-up', 't-lan']],
		['every hit when forced online', 'online', false, hits.map((h) => h.id)],
		['no network library while forced offline', 'offline', true, ['t-up']],
		['no network library while the network is down', undefined, false, ['t-up']]
	])('shows %s', (_, override, rawOnline, expected) => {
		ConnectivityState.override = override;
		ConnectivityState.isRawOnline = rawOnline;
		const { rows, hiddenCount } = selectRows(listed(hits), albumLibraries);
		expect(shown(rows)).toEqual(expected);
		expect(hiddenCount).toBe(hits.length - expected.length);
	});

	it('hides every hit until the album map is there, unless forced online', () => {
		expect(selectRows(listed(hits), undefined)).toEqual({ rows: [], hiddenCount: hits.length });
		ConnectivityState.override = 'online';
		expect(selectRows(listed(hits), undefined).hiddenCount).toBe(0);
	});

	it('numbers the first 20 visible hits and counts every hidden one', () => {
		const many = [
			...Array.from({ length: 25 }, (_, i) => hit(`up-${i}`, 'album-up')),
			...Array.from({ length: 3 }, (_, i) => hit(`down-${i}`, 'album-down'))
		];
		const { rows, hiddenCount } = selectRows(listed(many), albumLibraries);
		expect(rows.map(({ id, index }) => [id, index])).toEqual(
			Array.from({ length: 20 }, (_, i) => [`up-${i}`, i])
		);
		expect(hiddenCount).toBe(3);
	});

	it('asks after each library of the hits once per selection however many hits it has', () => {
		vi.spyOn(console, 'info').mockImplementation(() => {});
		FuzzySearch.clear();
		for (let i = 0; i < 50; i++)
			FuzzySearch.add(track(`t-${i}`, i % 2 ? 'album-up' : 'album-down', { title: `Blue ${i}` }));
		const asked = () =>
			vi
				.mocked(console.debug)
				.mock.calls.filter(([line]) => line === 'CHECK LIBRARY AVAILABLE |')
				.map(([, { library }]) => library.libraryId)
				.sort();
		for (const selections of [1, 2]) {
			selectRows(FuzzySearch.search('blue'), albumLibraries);
			expect(asked()).toEqual(Array(selections).fill(['down', 'up']).flat().sort());
		}
	});
});

describe('selectRows over the track index', () => {
	// Seeded, so every run reads the same library: 24 albums of 10 tracks, four albums in each of the
	// albums' places above, their titles drawn from few words so that broad queries tie often.
	const next = (() => {
		let seed = 11;
		return () => {
			seed = (seed + 0x6d2b79f5) | 0;
			let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
			t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
			return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
		};
	})();
	const words = ['love', 'lovers', 'live', 'moon', 'river', 'kat', 'katie', 'night', 'blue', 'a', 'hello'];
	const phrase = (most: number) =>
		Array.from({ length: 1 + Math.floor(next() * most) }, () => words[Math.floor(next() ** 2 * words.length)])
			.map((word) => word[0].toUpperCase() + word.slice(1))
			.join(next() < 0.2 ? ', ' : ' ');
	const places = ['album-up', 'album-down', 'album-off', 'album-lan', 'album-gone', 'album-unknown'];
	const tracks = Array.from({ length: 24 }, (_, a) => {
		const [albumId, album, artist] = [`${places[a % places.length]}-${a}`, phrase(2), phrase(1)];
		return Array.from({ length: 10 }, (_, t) =>
			track(`t-${a}-${t}`, albumId, {
				title: phrase(4),
				album,
				artist,
				track: { no: t + 1, of: 10 },
				...(t % 3 === 0 ? { href: `http://127.0.0.1/t-${a}-${t}.flac` } : {})
			})
		);
	}).flat();
	const libraries = new Map(
		tracks.map(({ albumId }) => [albumId, albumLibraries.get(albumId.replace(/-\d+$/, ''))])
	);
	const mapped = new Map([...libraries].filter((entry): entry is [string, string] => entry[1] !== undefined));

	const reference = new MiniSearch({
		idField: 'trackId',
		fields: ['title', 'album', 'artist'],
		storeFields: ['href', 'title', 'album', 'artist', 'track', 'trackId', 'albumId', 'artistId', 'offline'],
		searchOptions: { prefix: true, fuzzy: 0.2, combineWith: 'OR' }
	});
	reference.addAll(tracks);

	beforeEach(() => {
		vi.spyOn(console, 'info').mockImplementation(() => {});
		FuzzySearch.clear();
		for (const one of tracks) FuzzySearch.add(one);
	});

	const queries = ['love', 'lov', 'katy', 'moon river', 'a', 'blue night, hello!', 'zzz', 'helo'];

	it.each<[string, Override, string[]]>([
		['reachable', undefined, ['up', 'lan']],
		['forced online', 'online', ['up', 'down', 'off', 'lan', 'unregistered']],
		['forced offline', 'offline', ['up']]
	])(
		'shows MiniSearch’s best %s hits, each as it gives it, and counts the others',
		(_, override, shownIn) => {
			ConnectivityState.override = override;
			for (const query of queries) {
				const all = reference.search(query);
				const visible = all.filter(
					(hit) => override === 'online' || shownIn.includes(libraries.get(hit.albumId) ?? '')
				);
				const expected = visible.slice(0, 20).map((hit, index) => ({ ...hit, index }));
				const { rows, hiddenCount } = selectRows(FuzzySearch.search(query), mapped);
				expect(shown(rows), query).toEqual(shown(expected));
				rows.forEach((row, i) => {
					expect(row.score, `${query} #${i}`).toBeCloseTo(expected[i].score, 9);
					expect({ ...row, score: 0 }, `${query} #${i}`).toEqual({ ...expected[i], score: 0 });
				});
				expect(hiddenCount, query).toBe(all.length - visible.length);
			}
		}
	);
});

describe('emptyMessage', () => {
	it.each<[number, Override, boolean, string]>([
		[0, undefined, true, 'nothing_found'],
		[0, 'offline', true, 'nothing_found'],
		[2, 'offline', true, 'offline_mode'],
		[2, undefined, false, 'global_offline'],
		[2, undefined, true, 'unreachable']
	])('%i hidden, override %s, raw online %s: %s', (hidden, override, rawOnline, key) => {
		ConnectivityState.override = override;
		ConnectivityState.isRawOnline = rawOnline;
		expect(emptyMessage(hidden)).toBe(key);
	});
});
