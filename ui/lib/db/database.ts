// The library database: its tables, every schema version earlier installations may hold, and the one
// shared database object that every page module imports.
import { cmp, Dexie, type DexieOptions, type IndexableType, type Table, type Transaction } from 'dexie';
import type {
	AlbumRecord,
	ArtistRecord,
	CoverRecord,
	DownloadRecord,
	FolderRecord,
	LikeRecord,
	LogRecord,
	LyricsRecord,
	PlaybackHistoryEntry,
	PlaylistRecord,
	PlaylistTrackRecord,
	Recommendation,
	SelectionRecord,
	TrackRecord
} from './records';

export const DATABASE_NAME = 'halvix';

/** The schema version backups and sync payloads carry; IndexedDB itself stores ten times it. */
export const SCHEMA_VERSION = 66;

/** The first schema ever shipped, as databases of that time hold it. */
export const SCHEMA_60: Readonly<Record<string, string>> = Object.freeze({
	folders: 'sourceId, synced, libraryId',
	tracks: 'trackId, albumId, artistId, libraryId',
	albums:
		'albumId, artistId, tracks, year, mainReleaseType, format, type, media, genre, libraryId, updateDate',
	artists: 'artistId, name, libraryId',
	likes: '++id, itemId, type, [type+itemId], date',
	selections: '++id, key, lastUpdate',
	logs: '++id, timestamp, operation, params, duration',
	playbackHistory: '++id, trackId, albumId, timestamp',
	playlists: 'id, name, createdAt, updatedAt',
	playlistTracks: '++id, [playlistId+position], [playlistId+trackId], playlistId, trackId, addedAt',
	downloads: 'itemId, type, offlineAt, [type+offlineAt]',
	recommendations: '++id, seedItemId, seedItemType, date',
	lyrics: 'trackId, content, language, createdAt, updatedAt',
	covers: 'albumId'
});

type Row = Record<string, unknown>;

/** The list without repeats, first occurrence kept. */
export function distinct<T>(list: readonly T[]): T[] {
	return [...new Set(list)];
}

/**
 * The rows whose `index` holds any of `keys`, in the order `anyOf` gives them (by index key, then primary
 * key), by one request for each key. Dexie's `anyOf` walks one cursor over the index from the least of the
 * keys to the greatest, and the database steps that cursor's jumps row by row: the tracks of 50 albums among
 * 10,000 tracks took 640 ms so, the whole index walked.
 */
export async function rowsWithAnyOf<T, K>(
	table: Table<T, K>,
	index: string,
	keys: readonly IndexableType[]
): Promise<T[]> {
	const sorted = [...keys].sort(cmp).filter((key, i, all) => i === 0 || cmp(all[i - 1], key) !== 0);
	return (await Promise.all(sorted.map((key) => table.where(index).equals(key).toArray()))).flat();
}

/** A list field rebuilt from itself, else from the single field it replaced. */
function listFrom(row: Row, listField: string, singleField: string): unknown[] {
	const list = row[listField];
	if (Array.isArray(list) && list.length > 0) return distinct(list);
	const single = row[singleField];
	return single ? [single] : [];
}

function dropField(table: string, field: string) {
	return (tx: Transaction) =>
		tx
			.table(table)
			.toCollection()
			.modify((row: Row) => {
				delete row[field];
			});
}

export class MusicDatabase extends Dexie {
	folders!: Table<FolderRecord, string>;
	tracks!: Table<TrackRecord, string>;
	albums!: Table<AlbumRecord, string>;
	artists!: Table<ArtistRecord, string>;
	likes!: Table<LikeRecord, number>;
	selections!: Table<SelectionRecord, number>;
	logs!: Table<LogRecord, number>;
	playbackHistory!: Table<PlaybackHistoryEntry, number>;
	playlists!: Table<PlaylistRecord, string>;
	playlistTracks!: Table<PlaylistTrackRecord, number>;
	downloads!: Table<DownloadRecord, string>;
	recommendations!: Table<Recommendation, number>;
	lyrics!: Table<LyricsRecord, string>;
	covers!: Table<CoverRecord, string>;

	constructor(options?: DexieOptions) {
		super(DATABASE_NAME, options);
		this.version(60).stores(SCHEMA_60);
		this.version(62)
			.stores({
				tracks: 'trackId, albumId, artistId',
				albums:
					'albumId, artistId, tracks, year, mainReleaseType, format, type, media, genre, libraryId, libraryIds, updateDate',
				artists: 'artistId, name'
			})
			.upgrade((tx) =>
				Promise.all([
					tx
						.table('albums')
						.toCollection()
						.modify((album: Row) => {
							album.libraryIds = listFrom(album, 'libraryIds', 'libraryId');
						}),
					dropField('tracks', 'libraryId')(tx),
					dropField('artists', 'libraryId')(tx)
				])
			);
		this.version(63)
			.stores({
				albums:
					'albumId, artistId, tracks, year, mainReleaseType, format, type, media, genre, libraryId, libraryIds, sourceIds, updateDate'
			})
			.upgrade((tx) =>
				tx
					.table('albums')
					.toCollection()
					.modify((album: Row) => {
						album.sourceIds = listFrom(album, 'sourceIds', 'sourceId');
					})
			);
		this.version(64)
			.stores({
				albums:
					'albumId, artistId, tracks, year, mainReleaseType, format, type, media, genre, libraryId, libraryIds, sourceIds, updatedAt, createdAt'
			})
			.upgrade((tx) => {
				const now = new Date().toISOString();
				return tx
					.table('albums')
					.toCollection()
					.modify((album: Row) => {
						const { updateDate } = album;
						if (updateDate !== undefined) album.updatedAt = updateDate;
						album.createdAt = updateDate ?? now;
						delete album.updateDate;
					});
			});
		this.version(65)
			.stores({})
			.upgrade((tx) =>
				tx
					.table('covers')
					.toCollection()
					.modify((cover: Row) => {
						if (cover.status === undefined && Array.isArray(cover.paths) && cover.paths.length > 0) {
							cover.status = 'available';
						}
					})
			);
		// History rows written before the renderer was recorded simply stay out of the new index.
		this.version(66).stores({ playbackHistory: '++id, trackId, albumId, timestamp, rendererId' });
	}
}

/** The page's one database. */
export const db = new MusicDatabase();
