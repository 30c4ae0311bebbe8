// The albums table: the reads, counts and pages the screens use, and the writes that keep albums,
// artists, tracks and folders consistent with each other.
import { db, distinct, rowsWithAnyOf } from './database';
import { keyPages } from './key-pages';
import { inLibrary, libraryAlbums } from './library-albums';
import { logWriteErrors } from './log';
import { FolderSyncStatus, type AlbumRecord, type ArtistRecord, type TrackRecord } from './records';
import { putGroups, type WriteFailure } from './row-groups';
import { sameRow } from './same-row';
import { deleteAlbumTracks } from './tracks';

export function listAlbums(): Promise<AlbumRecord[]> {
	return db.albums.toArray();
}

const albumIdPage = 1000;

/**
 * The ids of the albums that belong to at least one of `libraryIds`. The albums are read a page at a time
 * and only their ids are kept: a large library's whole album list is many times the size of its ids.
 */
export async function listAlbumIdsInLibraries(libraryIds: Iterable<string>): Promise<Set<string>> {
	const wanted = new Set(libraryIds);
	const found = new Set<string>();
	for await (const page of keyPages(db.albums, albumIdPage, (album) => album.albumId))
		for (const album of page) if (album.libraryIds.some((id) => wanted.has(id))) found.add(album.albumId);
	return found;
}

export function getAlbum(albumId: string): Promise<AlbumRecord | undefined> {
	return db.albums.get(albumId);
}

export function bulkGetAlbums(albumIds: string[]): Promise<(AlbumRecord | undefined)[]> {
	return db.albums.bulkGet(albumIds);
}

/** The albums of `albumIds` that exist, in albumId order. */
export function listAlbumsByIds(albumIds: string[]): Promise<AlbumRecord[]> {
	return rowsWithAnyOf(db.albums, 'albumId', albumIds);
}

/**
 * Every album's id, from the table's own keys: 10,000 of them take a tenth of the time of the same number
 * of keys read through an index.
 */
export function listAlbumIds(): Promise<string[]> {
	return db.albums.toCollection().primaryKeys() as Promise<string[]>;
}

export async function getAlbumOfTrack(trackId: string): Promise<AlbumRecord | undefined> {
	const track = await db.tracks.get(trackId);
	return track && db.albums.get(track.albumId);
}

/**
 * The ids of the albums whose number of tracks lies in [lower, upper): the index's keys alone, without the
 * records, which a large library's pool would read by the ten thousand to draw a few.
 */
export function listAlbumIdsByTrackCount(lower: number, upper: number): Promise<string[]> {
	return db.albums.where('tracks').between(lower, upper, true, false).primaryKeys() as Promise<string[]>;
}

/** How many albums' number of tracks lies in [lower, upper). */
export function countAlbumsByTrackCount(lower: number, upper: number): Promise<number> {
	return db.albums.where('tracks').between(lower, upper, true, false).count();
}

export interface AlbumPage {
	items: (AlbumRecord & { index: number })[];
	hasMore: boolean;
}

export async function getLibraryAlbumsPage({
	libraryId,
	offset = 0,
	limit = 20
}: {
	libraryId: string;
	offset?: number;
	limit?: number;
}): Promise<AlbumPage> {
	// One row past the page tells whether another page exists, without counting the library.
	const rows = await db.albums
		.filter((album) => inLibrary(libraryId)(album) && album.tracks > 0)
		.offset(offset)
		.limit(limit + 1)
		.toArray();
	return {
		items: rows.slice(0, limit).map((album, i) => ({ ...album, index: offset + i })),
		hasMore: rows.length > limit
	};
}

export function queryAlbumsMissingMbid() {
	return db.albums.filter((album) => album.musicbrainz?.status === 'none');
}

export function countAlbumsMissingMbid(): Promise<number> {
	return queryAlbumsMissingMbid().count();
}

export async function listAlbumsToEnrich({ libraryId }: { libraryId: string }): Promise<AlbumRecord[]> {
	const albums = await libraryAlbums(libraryId)
		.and(
			(album) =>
				album.musicbrainz?.status === 'tagged' &&
				Boolean(album.musicbrainz_releasegroupid) &&
				Boolean(album.musicbrainz_albumid) &&
				album.musicbrainz.enrichError === undefined
		)
		.toArray();
	return albums.sort((a, b) => compareText(a.musicbrainz.matchedAt ?? '', b.musicbrainz.matchedAt ?? ''));
}

function compareText(a: string, b: string): number {
	return a < b ? -1 : a > b ? 1 : 0;
}

export function countAlbumsByMusicBrainzStatus({
	status,
	libraryId
}: {
	status: AlbumRecord['musicbrainz']['status'];
	libraryId?: string;
}): Promise<number> {
	return db.albums
		.filter((album) => album.musicbrainz?.status === status && inLibrary(libraryId)(album))
		.count();
}

export function countAlbumsByFormat({
	format,
	libraryId
}: {
	format: string;
	libraryId?: string;
}): Promise<number> {
	return db.albums.where('format').equals(format).and(inLibrary(libraryId)).count();
}

export function countLibraryAlbums(libraryId: string): Promise<number> {
	return libraryAlbums(libraryId).count();
}

export function countAlbums(): Promise<number> {
	return db.albums.count();
}

export function queryDuplicateAlbums() {
	return db.albums.filter((album) => (album.libraryIds?.length ?? 0) >= 2);
}

export function countDuplicateAlbums(): Promise<number> {
	return queryDuplicateAlbums().count();
}

export function queryFolderDuplicateAlbums() {
	return db.albums.filter((album) => (album.sourceIds?.length ?? 0) >= 2);
}

export function countFolderDuplicateAlbums(): Promise<number> {
	return queryFolderDuplicateAlbums().count();
}

export async function countAllRecords(): Promise<{ artists: number; albums: number; tracks: number }> {
	const [artists, albums, tracks] = await Promise.all([
		db.artists.count(),
		db.albums.count(),
		db.tracks.count()
	]);
	return { artists, albums, tracks };
}

export async function putAlbum(album: AlbumRecord): Promise<void> {
	await db.albums.put(album);
}

/** Dotted paths such as "musicbrainz.enrichError" reach nested fields. */
export function updateAlbum(albumId: string, changes: Record<string, unknown>): Promise<number> {
	return db.albums.update(albumId, changes);
}

/** Writes the changes, unless `when` refuses the album as it stands at the write; true when written. */
export async function updateAlbumAndTracks({
	albumId,
	albumUpdates,
	trackUpdates,
	when
}: {
	albumId: string;
	albumUpdates: Record<string, unknown>;
	trackUpdates: { key: string; changes: Record<string, unknown> }[];
	when?: (album: AlbumRecord | undefined) => boolean;
}): Promise<boolean> {
	return db.transaction('rw', db.albums, db.tracks, async () => {
		if (when && !when(await db.albums.get(albumId))) return false;
		await db.albums.update(albumId, albumUpdates);
		await db.tracks.bulkUpdate(trackUpdates);
		return true;
	});
}

export async function addLibraryToAlbum(albumId: string, libraryId: string): Promise<void> {
	await db.albums
		.where('albumId')
		.equals(albumId)
		.modify((album) => {
			album.libraryIds = distinct([...(album.libraryIds ?? []), libraryId]);
		});
}

export interface AlbumWriteResult {
	albumId: string;
	artistsIds: string[];
	tracksIds: string[];
	errors: { tracks: WriteFailure<TrackRecord>[]; artists: WriteFailure<ArtistRecord>[] };
	skipped: { artists: number; tracks: number };
}

/** The new album over the stored one: its first creation time, primary source and every library and folder. */
function mergeAlbum(stored: AlbumRecord | undefined, album: AlbumRecord): AlbumRecord {
	if (!stored) return album;
	return {
		...album,
		createdAt: stored.createdAt ?? album.createdAt,
		libraryId: stored.libraryId,
		sourceId: stored.sourceId,
		libraryIds: distinct([...(stored.libraryIds ?? []), ...(album.libraryIds ?? [])]),
		sourceIds: distinct([...(stored.sourceIds ?? []), ...(album.sourceIds ?? [])])
	};
}

export interface AlbumWrite {
	artists: ArtistRecord[];
	album: AlbumRecord;
	tracks: TrackRecord[];
	/** The folder whose tracks of the album these are, all of them: the album's others from it are removed. */
	tracksOf?: string;
}

/**
 * The stored tracks the writes need: of albums whose write replaces a folder's tracks, and of albums whose
 * write carries as many tracks as they hold, so that most of what the read brings back may be spared a put
 * (the database spends far more on a put than on a read); a first read of a folder carries one track of a
 * full album.
 */
async function storedTracks(
	writes: AlbumWrite[],
	before: (AlbumRecord | undefined)[],
	known: Map<string, TrackRecord[]>
): Promise<Map<string, TrackRecord>> {
	const needed = (write: AlbumWrite, i: number) =>
		before[i] !== undefined && (write.tracksOf !== undefined || write.tracks.length >= before[i].tracks);
	const albumIds = distinct(writes.filter(needed).map(({ album }) => album.albumId));
	const unknown = albumIds.filter((albumId) => !known.has(albumId));
	const tracks = [
		...albumIds.flatMap((albumId) => known.get(albumId) ?? []),
		...(await rowsWithAnyOf(db.tracks, 'albumId', unknown))
	];
	return new Map(tracks.map((track) => [track.trackId, track]));
}

/**
 * The tracks of the writes that are stored just as they are given: putting them again would change nothing.
 * Only tracks the writes carry once count: an earlier copy may change the row first.
 */
function unchangedTracks(writes: AlbumWrite[], stored: Map<string, TrackRecord>): Set<TrackRecord> {
	const copies = new Map<string, number>();
	for (const { tracks } of writes)
		for (const { trackId } of tracks) copies.set(trackId, (copies.get(trackId) ?? 0) + 1);
	const tracks = writes.flatMap((write) => write.tracks);
	return new Set(
		tracks.filter((track) => copies.get(track.trackId) === 1 && sameRow(stored.get(track.trackId), track))
	);
}

/** Stored tracks a folder brought to its album that its whole read no longer gives (retagged files). */
function vanishedTracks(writes: AlbumWrite[], stored: Map<string, TrackRecord>): string[] {
	const given = new Set(writes.flatMap((write) => write.tracks.map((track) => track.trackId)));
	const replaced = new Set(writes.map(({ album, tracksOf }) => tracksOf && `${album.albumId}\n${tracksOf}`));
	return [...stored.values()]
		.filter((track) => replaced.has(`${track.albumId}\n${track.sourceId}`) && !given.has(track.trackId))
		.map((track) => track.trackId);
}

/**
 * Writes many albums in one transaction, each as `writeAlbum` would on its own, in order: an album given
 * twice merges with its earlier self. A transaction per album costs more than the rows it carries, so
 * callers holding many albums hand them over together. A caller that has just read the albums, in the
 * transaction it runs this write in, hands them over as `stored` (one per write) instead of having them
 * read again.
 */
export async function writeAlbums(
	writes: AlbumWrite[],
	stored?: (AlbumRecord | undefined)[]
): Promise<AlbumWriteResult[]> {
	return db.transaction('rw', [db.albums, db.artists, db.tracks, db.logs], async () =>
		writeAlbumsInTransaction(writes, stored)
	);
}

/**
 * As `writeAlbums`, inside the caller's transaction over at least the albums, artists, tracks and logs. A
 * caller that has read albums' stored tracks in it, as they still are, hands them over by album as
 * `heldTracks`. A caller that puts every album afterwards as it leaves it passes `putAlbums` false: an
 * album put carries a row for each of the table's many indexes, and the later put would replace it anyway.
 */
export async function writeAlbumsInTransaction(
	writes: AlbumWrite[],
	stored?: (AlbumRecord | undefined)[],
	heldTracks: Map<string, TrackRecord[]> = new Map(),
	{ putAlbums = true } = {}
): Promise<AlbumWriteResult[]> {
	const before = stored ?? (await db.albums.bulkGet(writes.map(({ album }) => album.albumId)));
	const latest = new Map<string, AlbumRecord>();
	const merged = writes.map(({ album }, i) => {
		const record = mergeAlbum(latest.get(album.albumId) ?? before[i], album);
		latest.set(album.albumId, record);
		return [record];
	});
	const held = await storedTracks(writes, before, heldTracks);
	const unchanged = unchangedTracks(writes, held);
	const vanished = vanishedTracks(writes, held);
	if (vanished.length > 0) await db.tracks.bulkDelete(vanished);
	// Sent together, still in table order: the database runs them one after the other either way, and a
	// caller writing album by album then waits for one round trip instead of three.
	const artistGroups = writes.map((write) => write.artists);
	const trackGroups = writes.map((write) => write.tracks.filter((track) => !unchanged.has(track)));
	const [albumErrors, artistErrors, trackErrors] = await Promise.all([
		putAlbums ? putGroups(db.albums, merged) : merged.map(() => []),
		putGroups(db.artists, artistGroups, (artist) => artist.artistId),
		putGroups(db.tracks, trackGroups)
	]);
	// Only refusals are logged, and awaited: the caller's transaction follows its scope across only a short run
	// of awaits on promises that are not the database's, and a batch of albums awaiting three empty logs each
	// went on outside it, its transaction committed early.
	const refusals = [...writes.keys()].flatMap((i) =>
		(
			[
				['WRITE_ALBUM_ALBUMS', albumErrors[i]],
				['WRITE_ALBUM_ARTISTS', artistErrors[i]],
				['WRITE_ALBUM_TRACKS', trackErrors[i]]
			] as const
		).filter(([, errors]) => errors.length > 0)
	);
	for (const [operation, errors] of refusals) await logWriteErrors(operation, errors);
	return writes.map(({ album, artists, tracks }, i) => ({
		albumId: album.albumId,
		artistsIds: artists.map((artist) => artist.artistId),
		tracksIds: tracks.map((track) => track.trackId),
		errors: { tracks: trackErrors[i], artists: artistErrors[i] },
		skipped: { artists: 0, tracks: 0 }
	}));
}

export async function writeAlbum(write: AlbumWrite): Promise<AlbumWriteResult> {
	const [result] = await writeAlbums([write]);
	return result;
}

function albumSources(album: AlbumRecord): string[] {
	if (album.sourceIds?.length) return album.sourceIds;
	return album.sourceId ? [album.sourceId] : [];
}

/** Removes the album and its tracks and sends its folders back to be read again; all or nothing. */
export async function deleteAlbum({ albumId }: { albumId: string }): Promise<void> {
	const album = await db.albums.get(albumId);
	if (!album) throw new Error(`Album not found: ${albumId}`);
	await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
		await deleteAlbumTracks(album.albumId);
		await db.albums.delete(album.albumId);
		for (const sourceId of albumSources(album)) {
			const folder = await db.folders.get(sourceId);
			if (!folder) throw new Error(`Folder not found: ${sourceId}`);
			await db.folders.put({ ...folder, synced: FolderSyncStatus.PENDING });
		}
	});
}

export type ResolvedItem<T> =
	(T & { type: 'album'; album: AlbumRecord }) | (T & { type: 'track'; track: TrackRecord }) | T;

/** An item whose `albumId` may name an album or a track, with the record it names. */
export async function resolveItemRecord<T extends { albumId: string }>(item: T): Promise<ResolvedItem<T>> {
	const album = await db.albums.get(item.albumId);
	if (album) return { ...item, type: 'album', album };
	const track = await db.tracks.get(item.albumId);
	if (track) return { ...item, type: 'track', track };
	return item;
}
