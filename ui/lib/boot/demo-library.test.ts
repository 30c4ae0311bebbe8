// Seeding the demo library: once into an artist-less database, its registry record kept or put back.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { countAllRecords } from '$lib/db/albums';
import { db } from '$lib/db/database';
import { addLibrary, clearLibraries, getLibrary, hasLibrary } from '$lib/db/library-registry.svelte';
import { deleteLibrary } from '$lib/ingest/library-removal';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { DEMO_LIBRARY, seedDemoLibrary } from './demo-library';

let host: FakeHost;
let info: MockInstance<(...args: unknown[]) => void>;

beforeEach(async () => {
	host = installFakeHost({ 'plugin:secrets|delete': () => null });
	await clearLibraries();
	localStorage.clear();
	await clearAllTables();
	info = vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterEach(() => {
	vi.restoreAllMocks();
	host.uninstall();
});

const infoTexts = () => info.mock.calls.map((call) => call.join(' '));
const skipped = 'DEMO | Database already populated. Skipping generation.';

describe('seedDemoLibrary', () => {
	it('adds the demo record and seeds 20 artists with 1..5 albums each, then reports the counts', async () => {
		await seedDemoLibrary();
		expect(getLibrary('demo-library')).toEqual(DEMO_LIBRARY);
		expect(JSON.parse(localStorage.getItem('library:demo-library')!)).toEqual(DEMO_LIBRARY);
		const counts = await countAllRecords();
		expect(counts.artists).toBe(20);
		expect(counts.albums).toBeGreaterThanOrEqual(20);
		expect(counts.albums).toBeLessThanOrEqual(100);
		expect(counts.tracks).toBeGreaterThanOrEqual(counts.albums * 4);
		expect(counts.tracks).toBeLessThanOrEqual(counts.albums * 12);
		expect(infoTexts()).toContain('DEMO | Seeding database with pseudo-random data...');
		expect(infoTexts()).toContain(
			`DEMO |\n    Generated 20 artists,\n    ${counts.albums} albums,\n    ${counts.tracks} tracks.`
		);
	});

	it('adds nothing on a second run', async () => {
		await seedDemoLibrary();
		const first = await countAllRecords();
		info.mockClear();
		await seedDemoLibrary();
		expect(await countAllRecords()).toEqual(first);
		expect(infoTexts()).toEqual([skipped]);
	});

	it('seeds a database that holds albums but no artist', async () => {
		await db.albums.put(album('lonely'));
		await seedDemoLibrary();
		const counts = await countAllRecords();
		expect(counts.artists).toBe(20);
		expect(counts.albums).toBeGreaterThan(1);
	});

	it('puts the demo record back when it was removed, and only that', async () => {
		await db.artists.put({ artistId: 'artist-1', name: 'Artist' });
		await db.albums.put(album('kept'));
		await seedDemoLibrary();
		await deleteLibrary('demo-library');
		expect(hasLibrary('demo-library')).toBe(false);
		await seedDemoLibrary();
		expect(getLibrary('demo-library')).toEqual(DEMO_LIBRARY);
		expect(await countAllRecords()).toEqual({ artists: 1, albums: 1, tracks: 0 });
	});

	it('leaves a library already registered under the demo id as it is', async () => {
		addLibrary({ libraryId: 'demo-library', type: 'dlna', enabled: false, friendlyName: 'Mine' });
		await seedDemoLibrary();
		expect(getLibrary('demo-library')).toEqual({
			libraryId: 'demo-library',
			type: 'dlna',
			enabled: false,
			friendlyName: 'Mine'
		});
	});

	it('with reset empties every table before seeding', async () => {
		await db.artists.put({ artistId: 'artist-1', name: 'Artist' });
		await db.likes.add({ itemId: 'x', type: 'album', date: '2024-01-01' });
		await seedDemoLibrary({ reset: true });
		expect(await db.artists.get('artist-1')).toBeUndefined();
		expect(await db.likes.count()).toBe(0);
		expect((await countAllRecords()).artists).toBe(20);
	});
});
