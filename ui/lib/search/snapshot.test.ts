// The snapshot's round trip: the index taken up from the file answers as the one it was taken of, with its
// counts one byte each where all of an array fit in one, and four where one does not.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { track } from '$lib/db/test-rows';
import type { TrackRecord } from '$lib/db/records';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { memoryBinaryFiles } from '$lib/platform/native/test-files';
import { bridgeNativeHttp } from '$lib/platform/native/test-http';
import type { IndexImage } from './engine';
import { FuzzySearch } from './fuzzy-search';
import { loadSnapshot, saveSnapshot, type SnapshotStamp } from './snapshot';

const files = new Map<string, Uint8Array>();
let host: FakeHost;

beforeEach(() => {
	files.clear();
	FuzzySearch.clear();
	vi.spyOn(console, 'info').mockImplementation(() => {});
	host = installFakeHost({
		'plugin:path|resolve_directory': () => '/data',
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/')
	});
	bridgeNativeHttp(memoryBinaryFiles(files));
});

afterEach(() => {
	host.uninstall();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const stamp: SnapshotStamp = { format: 0, libraries: ['on'], albums: 1, tracks: 0 };

/** Keeps the current index in the file and takes it up again, as the next start does. */
async function roundTrip() {
	await saveSnapshot(stamp, FuzzySearch.image());
	const image = await loadSnapshot(Promise.resolve(stamp));
	if (!image) throw new Error('The snapshot was not taken up');
	FuzzySearch.clear();
	FuzzySearch.restore(image, FuzzySearch.generation);
	return image;
}

const widths = ({ lengths, freqs }: IndexImage) => ({
	lengths: lengths.map((array) => array.BYTES_PER_ELEMENT),
	freqs: freqs.BYTES_PER_ELEMENT
});

const queries = ['song', 'la', 'w7', 'one', 'tw'];
const answers = () => queries.map((query) => FuzzySearch.search(query).hits());

const small = [
	track('t1', 'a1', { title: 'Song one', album: 'Songs', artist: 'Singer' }),
	track('t2', 'a1', { title: 'Song two, song too', album: 'Songs', artist: 'Singer' }),
	track('t3', 'a1', { title: 'Tw la', album: 'Songs', artist: 'Singer' })
];
/** 300 times the same term: its count in the title is above a byte's. */
const repeated = track('t-repeated', 'a1', { title: 'la '.repeat(300), album: 'Songs', artist: 'Singer' });
/** 300 distinct terms: the title's length is above a byte's. */
const long = track('t-long', 'a1', {
	title: Array.from({ length: 300 }, (_, i) => `w${i}`).join(' '),
	album: 'Songs',
	artist: 'Singer'
});

describe('the search snapshot', () => {
	it.each<[string, TrackRecord[], ReturnType<typeof widths>]>([
		['small counts', small, { lengths: [1, 1, 1], freqs: 1 }],
		['a term counted above 255 times', [...small, repeated], { lengths: [1, 1, 1], freqs: 4 }],
		['a title of more than 255 terms', [...small, long], { lengths: [4, 1, 1], freqs: 1 }]
	])('gives the same hits after a round trip, with %s', async (_, tracks, expected) => {
		await FuzzySearch.addAll(tracks);
		const built = answers();
		expect(widths(await roundTrip())).toEqual(expected);
		expect(answers()).toEqual(built);
	});

	it('takes adds and replacements after a restore of one-byte counts, counts above 255 among them', async () => {
		const changes = [repeated, long, { ...small[1], title: 'Song two, la la' }];
		await FuzzySearch.addAll(small);
		for (const change of changes) FuzzySearch.add(change);
		const unrestored = answers();

		FuzzySearch.clear();
		await FuzzySearch.addAll(small);
		expect(widths(await roundTrip())).toEqual({ lengths: [1, 1, 1], freqs: 1 });
		for (const change of changes) FuzzySearch.add(change);
		expect(answers()).toEqual(unrestored);
		expect(widths(await roundTrip())).toEqual({ lengths: [4, 1, 1], freqs: 4 });
		expect(answers()).toEqual(unrestored);
	});
});
