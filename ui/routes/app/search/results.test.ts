// Which hits the search screen shows, against the real library registry and connectivity state.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary } from '$lib/db/library-registry.svelte';
import { ConnectivityState, type Override } from '$lib/platform/connectivity.svelte';
import type { TrackHit } from '$lib/search/fuzzy-search';
import { emptyMessage, selectRows } from './results';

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
		const { rows, hiddenCount } = selectRows(hits, albumLibraries);
		expect(shown(rows)).toEqual(expected);
		expect(hiddenCount).toBe(hits.length - expected.length);
	});

	it('hides every hit until the album map is there, unless forced online', () => {
		expect(selectRows(hits, undefined)).toEqual({ rows: [], hiddenCount: hits.length });
		ConnectivityState.override = 'online';
		expect(selectRows(hits, undefined).hiddenCount).toBe(0);
	});

	it('numbers the first 20 visible hits and counts every hidden one', () => {
		const many = [
			...Array.from({ length: 25 }, (_, i) => hit(`up-${i}`, 'album-up')),
			...Array.from({ length: 3 }, (_, i) => hit(`down-${i}`, 'album-down'))
		];
		const { rows, hiddenCount } = selectRows(many, albumLibraries);
		expect(rows.map(({ id, index }) => [id, index])).toEqual(
			Array.from({ length: 20 }, (_, i) => [`up-${i}`, i])
		);
		expect(hiddenCount).toBe(3);
	});

	it('asks after each library once however many hits it has', () => {
		const many = Array.from({ length: 50 }, (_, i) => hit(`t-${i}`, i % 2 ? 'album-up' : 'album-down'));
		selectRows(many, albumLibraries);
		const asked = vi
			.mocked(console.debug)
			.mock.calls.filter(([line]) => line === 'CHECK LIBRARY AVAILABLE |');
		expect(asked.map(([, { library }]) => library.libraryId).sort()).toEqual(['down', 'up']);
	});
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
