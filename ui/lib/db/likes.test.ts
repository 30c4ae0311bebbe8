// Likes and the system playlist over a real (in-memory) IndexedDB.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from './database';
import { countLikedAlbums, isLiked, likeItem, loadLikedAlbums, toggleLike } from './likes';
import {
	addToListenLater,
	addTrackToPlaylist,
	ensureListenLater,
	isInListenLater,
	LISTEN_LATER_ID,
	listPlaylistTracks,
	removeTrackFromPlaylist
} from './playlists';
import { album } from './test-rows';
import { clearAllTables } from './whole';

beforeEach(() => clearAllTables());

describe('likes', () => {
	it('toggles a like on and off for its own type only', async () => {
		await toggleLike({ itemId: 'x', type: 'album' });
		expect(await isLiked({ itemId: 'x', type: 'album' })).toBe(true);
		expect(await isLiked({ itemId: 'x', type: 'track' })).toBe(false);
		await toggleLike({ itemId: 'x', type: 'album' });
		expect(await db.likes.count()).toBe(0);
	});

	it('loads liked albums oldest first, without removed ones, while counting every like', async () => {
		await db.albums.bulkPut([album('album-b'), album('album-a')]);
		for (const itemId of ['album-b', 'album-gone', 'album-a']) await likeItem({ itemId, type: 'album' });
		await likeItem({ itemId: 'track-1', type: 'track' });
		expect((await loadLikedAlbums()).map((a) => a.albumId)).toEqual(['album-b', 'album-a']);
		expect(await countLikedAlbums()).toBe(3);
	});
});

describe('playlists', () => {
	async function listenLaterTracks(): Promise<string[]> {
		return (await listPlaylistTracks(LISTEN_LATER_ID)).map((entry) => `${entry.position}:${entry.trackId}`);
	}

	it('creates Listen Later on first use with the track at position 0', async () => {
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(new Date('2024-05-01T10:00:00.000Z'));
		await addToListenLater('t0');
		vi.useRealTimers();
		const playlist = await db.playlists.get(LISTEN_LATER_ID);
		expect(playlist).toMatchObject({ name: 'Listen Later', createdAt: '2024-05-01T10:00:00.000Z' });
		expect(playlist?.createdAt).toBe(playlist?.updatedAt);
		expect(await listenLaterTracks()).toEqual(['0:t0']);
		expect(await isInListenLater('t0')).toBe(true);
	});

	it('adds a track once and leaves the playlist time alone the second time', async () => {
		await addToListenLater('t0');
		await db.playlists.update(LISTEN_LATER_ID, { updatedAt: 'before' });
		await addToListenLater('t0');
		expect((await db.playlists.get(LISTEN_LATER_ID))?.updatedAt).toBe('before');
		expect(await listenLaterTracks()).toEqual(['0:t0']);
	});

	it.each([
		['t1', ['0:t0', '1:t2', '2:t3']],
		['t3', ['0:t0', '1:t1', '2:t2']],
		['t9', ['0:t0', '1:t1', '2:t2', '3:t3']]
	])('removing %s leaves %j', async (trackId, expected) => {
		for (const id of ['t0', 't1', 't2', 't3']) await addToListenLater(id);
		await db.playlists.update(LISTEN_LATER_ID, { updatedAt: 'before' });
		await removeTrackFromPlaylist({ playlistId: LISTEN_LATER_ID, trackId });
		expect(await listenLaterTracks()).toEqual(expected);
		const touched = (await db.playlists.get(LISTEN_LATER_ID))?.updatedAt !== 'before';
		expect(touched).toBe(trackId !== 't9');
	});

	it('keeps entries of other playlists out of the order and counts', async () => {
		await ensureListenLater();
		await db.playlists.put({ id: 'other', name: 'Other', createdAt: '', updatedAt: '' });
		await addTrackToPlaylist({ playlistId: 'other', trackId: 'x' });
		await addToListenLater('t0');
		expect(await listenLaterTracks()).toEqual(['0:t0']);
	});

	it('creates one system playlist when ensured twice at once', async () => {
		const [first, second] = await Promise.all([ensureListenLater(), ensureListenLater()]);
		expect(first).toEqual(second);
		expect(await db.playlists.count()).toBe(1);
	});
});
