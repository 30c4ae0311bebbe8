// Rebuilding the track index from a real (in-memory) database and the library registry.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary, clearLibraries, updateLibrary } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { FuzzySearch } from './fuzzy-search';
import { memoryBinaryFiles } from '$lib/platform/native/test-files';
import { bridgeNativeHttp } from '$lib/platform/native/test-http';
import { loadSearchIndex, rebuildSearchIndex, snapshotDelayMs } from './rebuild';

let host: FakeHost;

beforeEach(async () => {
	host = installFakeHost({ 'plugin:secrets|delete': () => null });
	await clearLibraries();
	await clearAllTables();
	FuzzySearch.clear();
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'debug').mockImplementation(() => {});
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

const indexed = () =>
	FuzzySearch.search('song')
		.hits()
		.map((hit) => hit.id)
		.sort();

describe('rebuildSearchIndex', () => {
	beforeEach(async () => {
		addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
		addLibrary({ libraryId: 'off', type: 'filesystem', enabled: false });
		await db.albums.bulkPut([
			album('in-enabled', { libraryIds: ['on'] }),
			album('in-disabled', { libraryIds: ['off'] }),
			album('in-both', { libraryId: 'off', libraryIds: ['off', 'on'] }),
			album('in-unregistered', { libraryIds: ['gone'] })
		]);
		await db.tracks.bulkPut([
			track('t-enabled', 'in-enabled', { title: 'Song one' }),
			track('t-disabled', 'in-disabled', { title: 'Song two' }),
			track('t-both', 'in-both', { title: 'Song three' }),
			track('t-unregistered', 'in-unregistered', { title: 'Song four' }),
			track('t-orphan', 'no-such-album', { title: 'Song five' })
		]);
	});

	it('indexes only the tracks of albums in at least one enabled library', async () => {
		expect(await rebuildSearchIndex()).toEqual({ tracks: 2 });
		expect(indexed()).toEqual(['t-both', 't-enabled']);
		expect(console.debug).toHaveBeenCalledWith('FuzzySearch loading tracks...', 2);
	});

	it('starts from an empty index', async () => {
		FuzzySearch.add(track('stale', 'in-enabled', { title: 'Song stale' }));
		await rebuildSearchIndex();
		expect(indexed()).toEqual(['t-both', 't-enabled']);
	});

	it('follows libraries switched since the last build', async () => {
		await rebuildSearchIndex();
		updateLibrary('on', { enabled: false });
		updateLibrary('off', { enabled: true });
		expect(await rebuildSearchIndex()).toEqual({ tracks: 2 });
		expect(indexed()).toEqual(['t-both', 't-disabled']);
	});

	it('holds each track once after two overlapping rebuilds', async () => {
		const results = await Promise.all([rebuildSearchIndex(), rebuildSearchIndex()]);
		expect(results.at(-1)).toEqual({ tracks: 2 });
		expect(indexed()).toEqual(['t-both', 't-enabled']);
	});
});

describe('loadSearchIndex', () => {
	const files = new Map<string, Uint8Array>();
	const ids = (query: string) =>
		FuzzySearch.search(query)
			.hits()
			.map((hit) => hit.id)
			.sort();

	beforeEach(async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
		files.clear();
		host = installFakeHost({
			'plugin:secrets|delete': () => null,
			'plugin:path|resolve_directory': () => '/data',
			'plugin:path|join': ({ paths }) => (paths as string[]).join('/')
		});
		bridgeNativeHttp(memoryBinaryFiles(files));
		addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
		await db.albums.bulkPut([album('a1', { libraryIds: ['on'] })]);
		await db.tracks.bulkPut([
			track('t1', 'a1', { title: 'Song one' }),
			track('t2', 'a1', { title: 'Song two' })
		]);
	});

	afterEach(() => {
		vi.useRealTimers();
		vi.unstubAllGlobals();
	});

	// What a build from the database logs.
	const rebuilding = 'FuzzySearch loading tracks...';
	// The snapshot is written a set time after its build: the clock is moved past it rather than waited
	// for, and the write itself, which the database's own timers carry, is waited for.
	const snapshotKept = async () => {
		await vi.advanceTimersByTimeAsync(snapshotDelayMs);
		await vi.waitFor(() => expect(files.size).toBe(1));
	};

	it('rebuilds from the database when no build left a snapshot', async () => {
		expect(await loadSearchIndex()).toEqual({ tracks: 2 });
		expect(ids('song')).toEqual(['t1', 't2']);
	});

	it('answers from the last build, then catches up with tracks changed since', async () => {
		await rebuildSearchIndex();
		await snapshotKept();
		FuzzySearch.clear();
		await db.tracks.update('t2', { title: 'Tune two' });
		expect(await loadSearchIndex()).toEqual({ tracks: 2 });
		expect(ids('song')).toEqual(['t1', 't2']);
		await vi.waitFor(() => expect(ids('tune')).toEqual(['t2']));
		expect(ids('song')).toEqual(['t1']);
	});

	it('gives the same hits from the snapshot as from the build that kept it', async () => {
		await db.tracks.bulkPut([
			track('t3', 'a1', { title: 'Song three', album: undefined, track: { no: 3, of: 9 } }),
			{ ...track('t4', 'a1', { title: 'Song four' }), href: 'http://127.0.0.1/t4', offline: { at: 1 } }
		]);
		await rebuildSearchIndex();
		await snapshotKept();
		const built = FuzzySearch.search('song').hits();
		FuzzySearch.clear();
		vi.mocked(console.debug).mockClear();
		expect(await loadSearchIndex()).toEqual({ tracks: 4 });
		expect(console.debug).not.toHaveBeenCalledWith(rebuilding, expect.anything());
		expect(FuzzySearch.search('song').hits()).toEqual(built);
	});

	it('rebuilds from the database when the snapshot is cut short', async () => {
		await rebuildSearchIndex();
		await snapshotKept();
		const [[path, bytes]] = files;
		files.set(path, bytes.subarray(0, bytes.length - 1));
		FuzzySearch.clear();
		vi.mocked(console.debug).mockClear();
		expect(await loadSearchIndex()).toEqual({ tracks: 2 });
		expect(console.debug).toHaveBeenCalledWith(rebuilding, 2);
		expect(ids('song')).toEqual(['t1', 't2']);
	});

	it.each([
		[
			'a track was added',
			() => db.tracks.put(track('t3', 'a1', { title: 'Song three' })),
			['t1', 't2', 't3']
		],
		['the library was switched off', async () => updateLibrary('on', { enabled: false }), []]
	])('does not use a snapshot taken before %s', async (_, change, expected) => {
		await rebuildSearchIndex();
		await snapshotKept();
		await change();
		FuzzySearch.clear();
		await loadSearchIndex();
		expect(ids('song')).toEqual(expected);
	});
});
