// The browse start screen's load step: the empty-library redirects, then the played albums and tracks.
import 'fake-indexeddb/auto';
import { isRedirect } from '@sveltejs/kit';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { db } from '$lib/db/database';
import { libraries, type LibraryRecord } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { load } from './+page';

beforeEach(async () => {
	await clearAllTables();
	libraries.push({ libraryId: 'lib-a', type: 'filesystem', enabled: true } as LibraryRecord);
});
afterEach(() => libraries.splice(0));

const played = (trackId: string, albumId: string, timestamp: number) => ({
	trackId,
	albumId,
	rendererId: 'local-renderer',
	timestamp,
	playbackDuration: 10,
	playbackPercentage: 10
});

it('sends a library without albums to the libraries screen', async () => {
	const thrown = await load().catch((error: unknown) => error);
	expect(isRedirect(thrown) && thrown.location).toBe('/app/libraries');
});

it('gives a library never played empty lists', async () => {
	await db.albums.put(album('A'));
	expect(await load()).toEqual({ latestAlbums: [], recentTracks: [] });
});

it('reads the latest albums and the five newest distinct tracks', async () => {
	await db.albums.put(album('A'));
	await db.tracks.bulkPut(Array.from({ length: 7 }, (_, i) => track(`t${i}`, 'A')));
	await db.playbackHistory.bulkAdd(Array.from({ length: 7 }, (_, i) => played(`t${i}`, 'A', i)));
	const { latestAlbums, recentTracks } = await load();
	expect(latestAlbums.map((a) => a.albumId)).toEqual(['A']);
	expect(recentTracks.map((t) => t.trackId)).toEqual(['t6', 't5', 't4', 't3', 't2']);
});

it('fails on a recent track whose album is gone', async () => {
	await db.albums.put(album('A'));
	await db.tracks.put(track('orphan', 'Z'));
	await db.playbackHistory.add(played('orphan', 'Z', 1));
	await expect(load()).rejects.toThrow('Album not found: Z');
});
