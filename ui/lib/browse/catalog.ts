// The album collections of the browse screens by key: each one's English title, page reader and count.
import type { Collection } from 'dexie';
import {
	countAlbums,
	countDuplicateAlbums,
	countAlbumsMissingMbid,
	countFolderDuplicateAlbums,
	queryAlbumsMissingMbid,
	queryDuplicateAlbums,
	queryFolderDuplicateAlbums,
	type AlbumPage
} from '$lib/db/albums';
import { db } from '$lib/db/database';
import type { AlbumRecord } from '$lib/db/records';
import { countOfflineAlbums, getOfflineAlbumsPage } from '$lib/playback/offline-marks.svelte';
import { numberFrom } from './indexed';

export const PAGE_SIZE = 20;

/** `nextOffset` is where the next page starts when that is not past the items received. */
export type BrowsePage = AlbumPage & { nextOffset?: number };

export interface BrowseCollection {
	title: string;
	readPage: (options?: { offset?: number }) => Promise<BrowsePage>;
	count: () => Promise<number>;
}

type AlbumQuery = () => Collection<AlbumRecord, string>;

/** One row past the page tells whether another page follows, without counting the collection. */
async function readQueryPage(query: AlbumQuery, offset: number): Promise<BrowsePage> {
	const rows = await query()
		.offset(offset)
		.limit(PAGE_SIZE + 1)
		.toArray();
	return { items: numberFrom(offset, rows.slice(0, PAGE_SIZE)), hasMore: rows.length > PAGE_SIZE };
}

function fromQuery(
	title: string,
	query: AlbumQuery,
	count: () => Promise<number> = () => query().count()
): BrowseCollection {
	return { title, readPage: ({ offset = 0 } = {}) => readQueryPage(query, offset), count };
}

const withTracks = (album: AlbumRecord) => album.tracks > 0;

function byIndex(index: 'format' | 'type' | 'media' | 'genre', values: string[]): AlbumQuery {
	return () => db.albums.where(index).anyOf(values).and(withTracks);
}

const offlineCollection: BrowseCollection = {
	title: 'Offline Albums',
	// The offline store pages its marks, and drops marks of deleted albums: the next page starts after
	// the marks read, not after the albums received, or the grid would show albums twice.
	async readPage({ offset = 0 } = {}) {
		const { albums, hasMore } = await getOfflineAlbumsPage({ offset, limit: PAGE_SIZE });
		return { items: numberFrom(offset, albums), hasMore, nextOffset: offset + PAGE_SIZE };
	},
	count: countOfflineAlbums
};

const typeCollections: [string, string, string][] = [
	['studio', 'studio', 'Studio'],
	['live', 'live', 'Live'],
	['compilations', 'compilation', 'Compilations'],
	['collections', 'collection', 'Collections'],
	['dj-mixes', 'dj-mix', 'DJ Mixes'],
	['soundtracks', 'soundtrack', 'Soundtracks'],
	['remix-albums', 'remix-album', 'Remix Albums'],
	['rock-operas', 'rock-opera', 'Rock Operas'],
	['audiobooks', 'audiobook', 'Audiobooks'],
	['interviews', 'interview', 'Interviews'],
	['demos', 'demo', 'Demos']
];

const genreCollections: [string, string][] = [
	['classical', 'Classical'],
	['rock', 'Rock'],
	['pop', 'Pop'],
	['electronic', 'Electronic'],
	['jazz-blues', 'Jazz & Blues'],
	['hip-hop-rnb', 'Hip-Hop / R&B'],
	['folk-world', 'Folk / World'],
	['stage-screen', 'Stage & Screen'],
	['childrens-religious', "Children's / Religious"],
	['non-music', 'Non-Music']
];

export const BrowseCatalog: ReadonlyMap<string, BrowseCollection> = new Map<string, BrowseCollection>([
	['eps', fromQuery('EPs/Singles', byIndex('format', ['ep', 'single']))],
	['lps', fromQuery('LPs', byIndex('format', ['lp']))],
	['box-sets', fromQuery('Box Sets', byIndex('format', ['box-set']))],
	[
		'incomplete-lps',
		fromQuery('Incomplete LPs', () =>
			db.albums
				.where('format')
				.equals('lp')
				.and((album) => album.tracks >= 1 && album.tracks <= 5)
		)
	],
	...typeCollections.map(
		([key, type, title]) => [key, fromQuery(title, byIndex('type', [type]))] as [string, BrowseCollection]
	),
	['vinyl', fromQuery('Vinyl', byIndex('media', ['vinyl']))],
	...genreCollections.map(
		([key, title]) => [key, fromQuery(title, byIndex('genre', [key]))] as [string, BrowseCollection]
	),
	['missing-mbid', fromQuery('Missing MusicBrainz ID', queryAlbumsMissingMbid, countAlbumsMissingMbid)],
	['duplicates', fromQuery('Duplicates', queryDuplicateAlbums, countDuplicateAlbums)],
	[
		'folder-duplicates',
		fromQuery('Folder Duplicates', queryFolderDuplicateAlbums, countFolderDuplicateAlbums)
	],
	[
		'sync-failed',
		fromQuery('Import / enrich errors', () =>
			db.albums.filter((album) => album.musicbrainz?.enrichError !== undefined)
		)
	],
	['latest-albums', fromQuery('Latest Albums', () => db.albums.orderBy('createdAt').reverse(), countAlbums)],
	['offline', offlineCollection]
]);
