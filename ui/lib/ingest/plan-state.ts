// The one state a store's plan is made over, read in a few requests inside the store's transaction: the
// reads' folders, the albums of the reads' ids, the albums the folders were stored as, the albums a rebuild
// reads again, and, where a read may be a renamed folder, the albums whose folders in its library are gone;
// then the folders and tracks of all of them.
import { db, distinct, rowsWithAnyOf } from '$lib/db/database';
import { FolderState, type AlbumRecord, type FolderRecord, type TrackRecord } from '$lib/db/records';
import type { PlanOptions, PlanRead, PlanState } from './store-plan';

async function getAll<T>(table: { bulkGet(keys: string[]): Promise<(T | undefined)[]> }, keys: string[]) {
	const rows = await table.bulkGet(keys);
	return keys.map((key, i) => [key, rows[i]] as const);
}

/** Albums that hold these folders as their one folder, for folders stored before folders noted their album. */
async function oneFolderHolders(sourceIds: string[]): Promise<AlbumRecord[]> {
	return rowsWithAnyOf(
		db.albums,
		'sourceIds',
		sourceIds.map((id) => [id])
	);
}

/** The albums whose folders in these libraries are gone, by the albums those folders were stored as. */
async function goneAlbums(libraryIds: string[]): Promise<{ folders: FolderRecord[]; albums: AlbumRecord[] }> {
	if (libraryIds.length === 0) return { folders: [], albums: [] };
	const folders = (await rowsWithAnyOf(db.folders, 'libraryId', libraryIds)).filter(
		(folder) => folder.state === FolderState.missing
	);
	const noted = distinct(folders.flatMap((folder) => (folder.albumId ? [folder.albumId] : [])));
	const unnoted = folders.filter((folder) => !folder.albumId).map((folder) => folder.sourceId);
	const albums = [
		...(await db.albums.bulkGet(noted)).filter((album): album is AlbumRecord => album !== undefined),
		...(await oneFolderHolders(unnoted))
	];
	return { folders, albums };
}

export async function readPlanState(
	reads: PlanRead[],
	{ rebuilt, unread = [] }: PlanOptions = {}
): Promise<PlanState> {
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
	if (rebuilt) albums.set(rebuilt.albumId, (await db.albums.get(rebuilt.albumId)) ?? rebuilt);
	const oneFolderAlbums = new Map<string, string>();
	const unnoted = [...reads.map((read) => read.sourceId), ...unread].filter(
		(id) => folders.get(id) && !folders.get(id)!.albumId
	);
	for (const album of await oneFolderHolders(unnoted)) {
		oneFolderAlbums.set(album.sourceIds[0], album.albumId);
		if (!albums.get(album.albumId)) albums.set(album.albumId, album);
	}
	// Only a read of a folder that holds no album of its id yet may be a renamed one.
	const mayBeRenamed = reads.filter(
		(read) => !albums.get(read.album.albumId) && folders.get(read.sourceId)?.albumId !== read.album.albumId
	);
	const gone = await goneAlbums(distinct(mayBeRenamed.map((read) => read.libraryId)));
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
		oneFolderAlbums,
		gone: held.filter((album) => goneIds.has(album.albumId))
	};
}
