// The album layout's load over a real (in-memory) IndexedDB: the album with its tracks in disc and track
// order, and the 404 of an id the database does not hold.
import 'fake-indexeddb/auto';
import { isHttpError } from '@sveltejs/kit';
import { beforeEach, expect, it } from 'vitest';
import { db } from '$lib/db/database';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { load } from './+layout';

type LoadEvent = Parameters<typeof load>[0];
const loadAlbum = (albumId: string) => load({ params: { albumId } } as LoadEvent);

beforeEach(() => clearAllTables());

it('returns the album and its tracks by disc, then track', async () => {
	await db.albums.bulkPut([album('a1'), album('a2')]);
	await db.tracks.bulkPut([
		track('t3', 'a1', { disk: { no: 2, of: 2 }, track: { no: 1, of: 1 } }),
		track('t2', 'a1', { disk: { no: 1, of: 2 }, track: { no: 2, of: 2 } }),
		track('t1', 'a1', { disk: { no: 1, of: 2 }, track: { no: 1, of: 2 } }),
		track('other', 'a2')
	]);
	const data = await loadAlbum('a1');
	expect(data.album.albumId).toBe('a1');
	expect(data.tracks.map((t) => t.trackId)).toEqual(['t1', 't2', 't3']);
});

it('fails an unknown album with 404 and its id', async () => {
	const failure = await loadAlbum('nope').then(
		() => undefined,
		(error: unknown) => error
	);
	expect(isHttpError(failure)).toBe(true);
	expect(failure).toMatchObject({ status: 404, body: { message: 'Album not found: nope' } });
});
