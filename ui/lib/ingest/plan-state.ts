// The one state a store's plan is made over, read in a few requests inside the store's transaction: the
// reads' folders, the albums of the reads' ids, the albums the folders were stored as, the albums a rebuild
// reads again, and, where a read may be a renamed folder, the albums whose folders in its library are gone;
// then the folders and tracks of all of them.
import { db, distinct, rowsWithAnyOf } from '$lib/db/database';
import { FolderSyncStatus, type AlbumRecord, type FolderRecord, type TrackRecord } from '$lib/db/records';
import { GoneFolders } from './gone-folders';
import type { PlanOptions, PlanRead, PlanState } from './store-plan';

async function getAll<T>(table: { bulkGet(keys: string[]): Promise<(T | undefined)[]> }, keys: string[]) {
	const rows = await table.bulkGet(keys);
	return keys.map((key, i) => [key, rows[i]] as const);
}

/**
 * The albums that hold these folders, stored before folders noted their album. The index finds an album
 * whose one folder it is; one over several folders only a look through the albums does, taken only for
 * folders whose read was stored.
 */
async function unnotedHolders(folders: FolderRecord[]): Promise<AlbumRecord[]> {
	if (folders.length === 0) return [];
	const one = await rowsWithAnyOf(
		db.albums,
		'sourceIds',
		folders.map((folder) => [folder.sourceId])
	);
	const found = new Set(one.flatMap((album) => album.sourceIds));
	const stored = (folder: FolderRecord) =>
		folder.synced === FolderSyncStatus.COMPLETE || folder.synced === FolderSyncStatus.QUICK;
	const rest = new Set(folders.filter((f) => stored(f) && !found.has(f.sourceId)).map((f) => f.sourceId));
	if (rest.size === 0) return one;
	const more = await db.albums
		.filter((album) => (album.sourceIds ?? []).some((id) => rest.has(id)))
		.toArray();
	return [...one, ...more];
}

/** The albums whose folders in these libraries are gone, by the albums those folders were stored as. */
async function goneAlbums(
	libraryIds: string[],
	goneFolders: GoneFolders
): Promise<{ folders: FolderRecord[]; albums: AlbumRecord[] }> {
	if (libraryIds.length === 0) return { folders: [], albums: [] };
	const folders = await goneFolders.of(libraryIds);
	const noted = distinct(folders.flatMap((folder) => (folder.albumId ? [folder.albumId] : [])));
	const albums = [
		...(await db.albums.bulkGet(noted)).filter((album): album is AlbumRecord => album !== undefined),
		...(await unnotedHolders(folders.filter((folder) => !folder.albumId)))
	];
	return { folders, albums };
}

export interface ReadPlanState extends PlanState {
	/** The albums as stored: `albums` holds a rebuilt album that is not stored yet as it is given. */
	stored: Map<string, AlbumRecord | undefined>;
}

export async function readPlanState(
	reads: PlanRead[],
	{ rebuilt, unread = [], goneFolders = new GoneFolders() }: PlanOptions = {}
): Promise<ReadPlanState> {
	// The folders of the batch that could not be read, with their albums, where an album the reads release
	// may be.
	const folders = new Map<string, FolderRecord | undefined>(
		await getAll(db.folders, distinct([...reads.map((read) => read.sourceId), ...unread]))
	);
	const formerIds = [...folders.values()].flatMap((folder) => (folder?.albumId ? [folder.albumId] : []));
	const albumIds = distinct([
		...reads.map((read) => read.album.albumId),
		...formerIds,
		...(rebuilt ? [rebuilt.albumId] : [])
	]);
	const albums = new Map<string, AlbumRecord | undefined>(await getAll(db.albums, albumIds));
	const storedRebuilt = rebuilt && (await db.albums.get(rebuilt.albumId));
	if (rebuilt) albums.set(rebuilt.albumId, storedRebuilt ?? rebuilt);
	const unnotedAlbums = new Map<string, string>();
	// The batch's folders not read may hold an album the reads release, as the read ones their own.
	const unnoted = distinct([...reads.map((read) => read.sourceId), ...unread]).flatMap((id) => {
		const folder = folders.get(id);
		return folder && !folder.albumId ? [folder] : [];
	});
	const unnotedIds = new Set(unnoted.map((folder) => folder.sourceId));
	for (const album of await unnotedHolders(unnoted)) {
		for (const id of album.sourceIds) if (unnotedIds.has(id)) unnotedAlbums.set(id, album.albumId);
		if (!albums.get(album.albumId)) albums.set(album.albumId, album);
	}
	// Only a read of a folder that no album of its id holds yet may be a renamed one.
	const mayBeRenamed = reads.filter(
		(read) =>
			!albums.get(read.album.albumId)?.sourceIds?.includes(read.sourceId) &&
			folders.get(read.sourceId)?.albumId !== read.album.albumId
	);
	const gone = await goneAlbums(distinct(mayBeRenamed.map((read) => read.libraryId)), goneFolders);
	for (const folder of gone.folders) folders.set(folder.sourceId, folder);
	for (const album of gone.albums) if (!albums.get(album.albumId)) albums.set(album.albumId, album);

	const held = [...albums.values()].filter((album): album is AlbumRecord => album !== undefined);
	const more = distinct(held.flatMap((album) => album.sourceIds ?? [])).filter((id) => !folders.has(id));
	for (const [key, folder] of await getAll(db.folders, more)) folders.set(key, folder);
	const stored = await rowsWithAnyOf(
		db.tracks,
		'albumId',
		held.map((album) => album.albumId)
	);
	const tracks = new Map(held.map((album) => [album.albumId, [] as TrackRecord[]]));
	for (const track of stored) tracks.get(track.albumId)?.push(track);
	const goneIds = new Set(gone.albums.map((album) => album.albumId));
	return {
		folders,
		albums,
		tracks,
		unnotedAlbums,
		gone: held.filter((album) => goneIds.has(album.albumId)),
		stored: rebuilt ? new Map([...albums, [rebuilt.albumId, storedRebuilt]]) : albums
	};
}
