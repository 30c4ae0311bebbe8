// The listen-later screen's reads over a real (in-memory) IndexedDB.
import 'fake-indexeddb/auto';
import { beforeEach, expect, it } from 'vitest';
import { db } from '$lib/db/database';
import { addToListenLater } from '$lib/db/playlists';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { albumLibraries, listListenLaterTracks } from './listen-later';

beforeEach(() => clearAllTables());

it('lists saved tracks in playlist order, a deleted one left out and the others keeping their place', async () => {
	await db.tracks.bulkPut([track('t1', 'A'), track('t3', 'B')]);
	for (const trackId of ['t3', 'deleted', 't1']) await addToListenLater(trackId);
	const tracks = await listListenLaterTracks();
	expect(tracks.map((t) => [t.trackId, t.index])).toEqual([
		['t3', 0],
		['t1', 2]
	]);
});

it('is empty before anything was saved', async () => {
	expect(await listListenLaterTracks()).toEqual([]);
});

it('maps every album to its primary library', async () => {
	await db.albums.bulkPut([album('A', { libraryId: 'x', libraryIds: ['x', 'y'] }), album('B')]);
	expect(await albumLibraries()).toEqual(
		new Map([
			['A', 'x'],
			['B', 'lib-a']
		])
	);
});
