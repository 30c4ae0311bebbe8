// The browse start screen's lists over a real (in-memory) IndexedDB and play history.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '$lib/db/database';
import { toggleLike } from '$lib/db/likes';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { listLatestListenedAlbums, listLikedAlbums, listRecentTracks } from './lists';

beforeEach(() => clearAllTables());

/** Plays in the order given, oldest first: [trackId, albumId]. */
async function play(...plays: [string, string][]) {
	await db.playbackHistory.bulkAdd(
		plays.map(([trackId, albumId], i) => ({
			trackId,
			albumId,
			rendererId: 'local-renderer',
			timestamp: 1000 + i,
			playbackDuration: 30,
			playbackPercentage: 50
		}))
	);
}

describe('with no play history', () => {
	it('both history lists are empty', async () => {
		expect(await listLatestListenedAlbums()).toEqual([]);
		expect(await listRecentTracks()).toEqual([]);
	});
});

describe('listLatestListenedAlbums', () => {
	it('gives the albums last played, newest first, without deleted ones, up to the count', async () => {
		await db.albums.bulkPut(['A', 'B', 'C', 'D'].map((id) => album(id)));
		await play(['t', 'A'], ['t', 'B'], ['t', 'gone'], ['t', 'C'], ['t', 'A'], ['t', 'D']);
		const albums = await listLatestListenedAlbums(3);
		expect(albums.map((a) => [a.albumId, a.index])).toEqual([
			['D', 0],
			['A', 1],
			['C', 2]
		]);
	});
});

describe('listRecentTracks', () => {
	beforeEach(async () => {
		await db.albums.bulkPut([album('A', { libraryId: 'lib-x' }), album('B')]);
		await db.tracks.bulkPut([track('t1', 'A'), track('t2', 'A'), track('t3', 'B')]);
	});

	it('lists each track once, at the place of its newest play, with its album library', async () => {
		await play(['t1', 'A'], ['t2', 'A'], ['t1', 'A'], ['t3', 'B'], ['t1', 'A']);
		const recent = await listRecentTracks();
		expect(recent.map((item) => [item.trackId, item.index, item.historyTimestamp])).toEqual([
			['t1', 0, 1004],
			['t3', 1, 1003],
			['t2', 2, 1001]
		]);
		expect(recent[0]).toMatchObject({ title: 't1', libraryId: 'lib-x' });
		expect((await listRecentTracks(2)).map((item) => item.trackId)).toEqual(['t1', 't3']);
	});

	it('marks a deleted track missing, in its place', async () => {
		await play(['t1', 'A'], ['deleted', 'A'], ['t3', 'B']);
		expect(await listRecentTracks()).toEqual([
			expect.objectContaining({ trackId: 't3', index: 0 }),
			{ trackId: 'deleted', missing: true, index: 1, historyTimestamp: 1001 },
			expect.objectContaining({ trackId: 't1', index: 2 })
		]);
	});

	it('fails as a whole on a track whose album is gone', async () => {
		await db.tracks.put(track('orphan', 'Z'));
		await play(['t1', 'A'], ['orphan', 'Z']);
		await expect(listRecentTracks()).rejects.toThrow('Album not found: Z');
	});
});

describe('listLikedAlbums', () => {
	it('gives liked albums last liked first, leaving out likes of deleted albums', async () => {
		await db.albums.bulkPut([album('A'), album('B'), album('C')]);
		for (const itemId of ['B', 'gone', 'A', 'C']) await toggleLike({ itemId, type: 'album' });
		await toggleLike({ itemId: 'C', type: 'album' });
		await toggleLike({ itemId: 't1', type: 'track' });
		expect((await listLikedAlbums()).map((a) => [a.albumId, a.index])).toEqual([
			['A', 0],
			['B', 1]
		]);
	});
});
