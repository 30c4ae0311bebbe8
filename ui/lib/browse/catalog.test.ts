// The browse collections over a real (in-memory) IndexedDB: who is in each, counts, order and paging.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '$lib/db/database';
import type { AlbumRecord } from '$lib/db/records';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { markOffline } from '$lib/playback/offline-marks.svelte';
import { BrowseCatalog } from './catalog';
import { PagedAlbums } from './paged-albums.svelte';

beforeEach(() => clearAllTables());

/** An album that belongs to no collection unless the fields given put it in one. */
function row(albumId: string, fields: Partial<AlbumRecord> = {}): AlbumRecord {
	return album(albumId, {
		format: 'other',
		type: 'other',
		tracks: 8,
		musicbrainz: { status: 'matched', matchedAt: '' },
		...fields
	});
}

const at = (minute: number) => new Date(Date.UTC(2024, 0, 1, 0, minute)).toISOString();

async function idsOf(key: string): Promise<string[]> {
	const { items } = await BrowseCatalog.get(key)!.readPage();
	return items.map((item) => item.albumId);
}

describe('collections', () => {
	const library = [
		row('lp-6', { format: 'lp', tracks: 6, type: 'studio', media: 'vinyl', genre: 'rock', createdAt: at(1) }),
		row('lp-3', {
			format: 'lp',
			tracks: 3,
			musicbrainz: { status: 'none', matchedAt: '' },
			createdAt: at(2)
		}),
		row('z-ep', { format: 'ep', tracks: 2, type: 'live', createdAt: at(3) }),
		row('a-single', { format: 'single', tracks: 1, type: 'soundtrack', createdAt: at(4) }),
		row('box', { format: 'box-set', type: 'compilation', genre: 'jazz-blues', createdAt: at(5) }),
		row('dup', { libraryIds: ['lib-a', 'lib-b'], type: 'dj-mix', createdAt: at(6) }),
		row('fdup', { sourceIds: ['s1', 's2'], type: 'demo', genre: 'non-music', createdAt: at(7) }),
		row('err', {
			musicbrainz: { status: 'tagged', matchedAt: '', enrichError: 'Release not found' },
			createdAt: at(8)
		}),
		// Without tracks: only the collections over the whole table may hold it.
		row('bare', {
			format: 'lp',
			tracks: 0,
			type: 'studio',
			media: 'vinyl',
			genre: 'rock',
			libraryIds: ['lib-a', 'lib-b'],
			sourceIds: ['s1', 's2'],
			musicbrainz: { status: 'none', matchedAt: '', enrichError: 'No tracks' },
			createdAt: at(0)
		})
	];

	const expected: Record<string, string[]> = {
		eps: ['z-ep', 'a-single'],
		lps: ['lp-3', 'lp-6'],
		'box-sets': ['box'],
		'incomplete-lps': ['lp-3'],
		studio: ['lp-6'],
		live: ['z-ep'],
		compilations: ['box'],
		soundtracks: ['a-single'],
		'dj-mixes': ['dup'],
		demos: ['fdup'],
		vinyl: ['lp-6'],
		rock: ['lp-6'],
		'jazz-blues': ['box'],
		'non-music': ['fdup'],
		'missing-mbid': ['bare', 'lp-3'],
		duplicates: ['bare', 'dup'],
		'folder-duplicates': ['bare', 'fdup'],
		'sync-failed': ['bare', 'err'],
		'latest-albums': ['err', 'fdup', 'dup', 'box', 'a-single', 'z-ep', 'lp-3', 'lp-6', 'bare']
	};

	it.each([...BrowseCatalog.keys()].filter((key) => key !== 'offline'))(
		'%s lists exactly its albums, in its order, and counts them',
		async (key) => {
			await db.albums.bulkPut(library);
			const ids = expected[key] ?? [];
			expect(await idsOf(key)).toEqual(ids);
			expect(await BrowseCatalog.get(key)!.count()).toBe(ids.length);
		}
	);

	it('numbers the albums of a page by their place in the collection', async () => {
		await db.albums.bulkPut(library);
		const { items } = await BrowseCatalog.get('latest-albums')!.readPage({ offset: 7 });
		expect(items.map((item) => [item.albumId, item.index])).toEqual([
			['lp-6', 7],
			['bare', 8]
		]);
	});

	it('has the English titles screens fall back to', () => {
		expect(
			['duplicates', 'folder-duplicates', 'soundtracks', 'dj-mixes', 'sync-failed'].map(
				(key) => BrowseCatalog.get(key)!.title
			)
		).toEqual(['Duplicates', 'Folder Duplicates', 'Soundtracks', 'DJ Mixes', 'Import / enrich errors']);
		expect(BrowseCatalog.get('jazz')).toBeUndefined();
		expect(BrowseCatalog.get('playlist')).toBeUndefined();
	});

	it('lists offline albums newest mark first, counting marks of deleted albums too', async () => {
		await db.albums.bulkPut([row('old'), row('new')]);
		await markOffline({ itemId: 'old', type: 'album', offlineAt: at(1) });
		await markOffline({ itemId: 'gone', type: 'album', offlineAt: at(2) });
		await markOffline({ itemId: 'new', type: 'album', offlineAt: at(3) });
		await markOffline({ itemId: 'track-1', type: 'track', offlineAt: at(4) });
		expect(await idsOf('offline')).toEqual(['new', 'old']);
		expect(await BrowseCatalog.get('offline')!.count()).toBe(3);
	});
});

describe('paging', () => {
	async function rockAlbums(n: number) {
		await db.albums.bulkPut(
			Array.from({ length: n }, (_, i) => row(`album-${String(i).padStart(2, '0')}`, { genre: 'rock' }))
		);
	}

	it.each([
		[20, 0, 20, false],
		[21, 0, 20, true],
		[21, 20, 1, false],
		[0, 0, 0, false]
	])('%s albums from offset %s: a page of %s, hasMore %s', async (stored, offset, size, hasMore) => {
		await rockAlbums(stored);
		const page = await BrowseCatalog.get('rock')!.readPage({ offset });
		expect(page.items).toHaveLength(size);
		expect(page.hasMore).toBe(hasMore);
	});

	it('fills a grid of 45 albums with pages of 20, 20 and 5, and asks for nothing after', async () => {
		await rockAlbums(45);
		const rock = BrowseCatalog.get('rock')!;
		const offsets: number[] = [];
		const grid = new PagedAlbums();
		await grid.start((offset) => {
			offsets.push(offset);
			return rock.readPage({ offset });
		}, rock.count);
		expect([grid.items.length, grid.count, grid.hasMore]).toEqual([20, 45, true]);
		await grid.loadMore();
		await grid.loadMore();
		await grid.loadMore();
		expect(offsets).toEqual([0, 20, 40]);
		expect(grid.items.map((item) => item.index)).toEqual([...Array(45).keys()]);
		expect(grid.items.at(-1)?.albumId).toBe('album-44');
		expect(grid.hasMore).toBe(false);
	});

	it('asks for one page at a time, however often the end of the grid comes into view', async () => {
		await rockAlbums(45);
		const rock = BrowseCatalog.get('rock')!;
		const grid = new PagedAlbums();
		await grid.start((offset) => rock.readPage({ offset }), rock.count);
		await Promise.all([grid.loadMore(), grid.loadMore(), grid.loadMore()]);
		expect(grid.items).toHaveLength(40);
	});

	it('does not show an offline album twice when a page held marks of deleted albums', async () => {
		for (let i = 0; i < 25; i++) {
			const id = `album-${String(i).padStart(2, '0')}`;
			if (i !== 24) await db.albums.put(row(id));
			await markOffline({ itemId: id, type: 'album', offlineAt: at(i) });
		}
		const offline = BrowseCatalog.get('offline')!;
		const grid = new PagedAlbums();
		await grid.start((offset) => offline.readPage({ offset }), offline.count);
		await grid.loadMore();
		const ids = grid.items.map((item) => item.albumId);
		expect(ids).toHaveLength(24);
		expect(new Set(ids).size).toBe(24);
		expect(grid.count).toBe(25);
	});

	it('starts over on another collection and drops the answer of the one it left', async () => {
		await rockAlbums(3);
		let release!: () => void;
		const held = new Promise<void>((resolve) => (release = resolve));
		const grid = new PagedAlbums();
		const first = grid.start(
			async (offset) => {
				await held;
				return BrowseCatalog.get('rock')!.readPage({ offset });
			},
			async () => 3
		);
		const lps = BrowseCatalog.get('lps')!;
		await grid.start((offset) => lps.readPage({ offset }), lps.count);
		release();
		await first;
		expect([grid.items, grid.count, grid.hasMore]).toEqual([[], 0, false]);
	});
});
