// What a read of a folder takes the place of in the store, and what it carries over from it. A read takes
// the place of the album the folder was last stored as; of an album of its own id whose folders are all
// gone, or whose folder in the read's library is gone (renamed, moved to this library, or renumbered by a
// media server); and of the album a rebuild starts from. It carries the match, the date and the mark that
// the album waits for a source choice only where it is still that album: the same files by name and
// length, or as many tracks of the same lengths. Everything here runs in the caller's one transaction over
// the albums, tracks and folders, so a store that fails leaves none of it done.
import { db, distinct } from '$lib/db/database';
import {
	FolderState,
	FolderSyncStatus,
	type AlbumRecord,
	type FolderRecord,
	type TrackRecord
} from '$lib/db/records';
import { musicbrainzTagIds, musicbrainzTagStatus, sameMusicBrainzIds } from './records/album-builder';
import { parseSourceId } from './source-id';

/** An album a read takes the place of, with the tracks it held from the read's folder (or all it held). */
export interface Predecessor {
	album: AlbumRecord;
	tracks: TrackRecord[];
}

interface Read {
	sourceId: string;
	libraryId: string;
	fast: boolean;
	/** How many files the folder lists, those a partial read leaves unread among them, when known. */
	listed?: number;
	album: AlbumRecord;
	tracks: TrackRecord[];
}

export interface CarryOptions {
	/** The album a rebuild reads again, already taken out of the store by the caller. */
	rebuilt?: Predecessor;
	/** The rebuild is the source choice the album waited for, whose mark it therefore drops. */
	resolving?: boolean;
}

/** Without its extension, which an album encoded anew changes. */
function fileName({ sourceRef = '' }: TrackRecord): string {
	const name = sourceRef.slice(sourceRef.lastIndexOf('/') + 1);
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}
// Lengths are stored in whole seconds, which a re-encoding of the same audio may round the other way.
const sameLength = (a: number, b: number) => Math.abs(a - b) <= 1;

/** Every file of the side with fewer is on the other under its name, as long. */
function sameFilesByName(before: TrackRecord[], after: TrackRecord[]): boolean {
	const [fewer, more] = before.length <= after.length ? [before, after] : [after, before];
	const lengths = new Map(more.map((track) => [fileName(track), track.duration]));
	return (
		fewer.length > 0 &&
		fewer.every(
			(track) => lengths.has(fileName(track)) && sameLength(lengths.get(fileName(track))!, track.duration)
		)
	);
}

/**
 * How many files the predecessor's tracks stand for: a folder stored from a fast read counts the files it
 * listed then, any other the tracks it brought.
 */
function filesOf({ tracks }: Predecessor, folders: Pass['folders']): number {
	const sources = distinct(tracks.map((track) => track.sourceId));
	return sources.reduce(
		(files, sourceId) =>
			files +
			(folders.get(sourceId)?.listedFiles ?? tracks.filter((track) => track.sourceId === sourceId).length),
		0
	);
}

/**
 * As many files, and every track of the side that read fewer as long as one of the other's. A fast read
 * and an album stored from one count the files their folder listed: a media server that numbered its
 * items anew gives the same files other names.
 */
function sameLengths(predecessor: Predecessor, read: Read, folders: Pass['folders']): boolean {
	const files = read.fast ? read.listed : read.tracks.length;
	if (read.tracks.length === 0 || files !== filesOf(predecessor, folders)) return false;
	const { tracks } = predecessor;
	const [fewer, more] = tracks.length <= read.tracks.length ? [tracks, read.tracks] : [read.tracks, tracks];
	const left = more.map((track) => track.duration);
	return fewer.every((track) => {
		const at = left.findIndex((length) => sameLength(length, track.duration));
		if (at >= 0) left.splice(at, 1);
		return at >= 0;
	});
}

/** An album whose tracks are not known gives nothing to tell it from the read by. */
function isSameAlbum(predecessor: Predecessor, read: Read, folders: Pass['folders']): boolean {
	return (
		predecessor.tracks.length === 0 ||
		sameFilesByName(predecessor.tracks, read.tracks) ||
		sameLengths(predecessor, read, folders)
	);
}

/**
 * What the read keeps of the album it takes the place of: when it entered the library; the ids of a match
 * the user or the enrichment made against MusicBrainz, while the files' tags still give the ids they gave
 * when it was made, with the status the tags give the album with those ids and the service named as their
 * source, so that the next enrichment applies the release again to the album and tracks just read; and,
 * unless the read is the resolution itself, the mark that the album waits for a source choice. Files
 * retagged since the match bring their own ids, as the user meant. A match stored before matches noted the
 * tags is taken to agree with the tags it meets first, since it may be one made by hand.
 */
function carried({ album: previous }: Predecessor, read: Read, resolving: boolean): Partial<AlbumRecord> {
	const kept: Partial<AlbumRecord> = {};
	if (previous.createdAt) kept.createdAt = previous.createdAt;
	const match = previous.musicbrainz;
	const tagIds = musicbrainzTagIds(read.album);
	if (match?.source === 'api' && (!match.tagIds || sameMusicBrainzIds(match.tagIds, tagIds))) {
		for (const [field, value] of Object.entries(previous)) {
			if (field.startsWith('musicbrainz_')) kept[field] = value;
		}
		const status = musicbrainzTagStatus({ ...read.album, ...kept, musicbrainz: undefined });
		kept.musicbrainz = { ...status, source: 'api', tagIds: match.tagIds ?? tagIds };
	}
	if (!resolving && previous.resolutionStatus) kept.resolutionStatus = previous.resolutionStatus;
	return kept;
}

/** A rewrite of an album of the same id keeps its date anyway; only a match or a mark needs the check. */
const carriesMore = (album: AlbumRecord) => album.musicbrainz?.source === 'api' || !!album.resolutionStatus;

function albumTracks(albumId: string): Promise<TrackRecord[]> {
	return db.tracks.where('albumId').equals(albumId).toArray();
}

/** The tracks the album holds from these folders, or all its tracks when none came from them. */
function fromFolders(tracks: TrackRecord[], sourceIds: string[]): TrackRecord[] {
	const here = tracks.filter((track) => sourceIds.includes(track.sourceId));
	return here.length > 0 ? here : tracks;
}

/** The albums the reads concern as this pass has left them, each read from the store once. */
type Albums = Map<string, AlbumRecord | undefined>;

async function removeAlbum(album: AlbumRecord, albums: Albums): Promise<void> {
	await db.tracks.where('albumId').equals(album.albumId).delete();
	await db.albums.delete(album.albumId);
	albums.set(album.albumId, undefined);
}

/** The album with `sourceIds` as its folders: the primary one the first left, when it went. */
async function setSources(album: AlbumRecord, sourceIds: string[], albums: Albums, primary?: string) {
	const libraries = (ids: string[]) => ids.map((id) => parseSourceId(id).libraryId);
	const sourceId = primary ?? (sourceIds.includes(album.sourceId) ? album.sourceId : sourceIds[0]);
	const held = new Set(libraries(sourceIds));
	const changes: Partial<AlbumRecord> = {
		sourceIds,
		sourceId,
		libraryId: parseSourceId(sourceId).libraryId,
		libraryIds: distinct([...(album.libraryIds ?? []).filter((id) => held.has(id)), ...libraries(sourceIds)])
	};
	await db.albums.update(album.albumId, changes);
	albums.set(album.albumId, { ...album, ...changes });
}

/**
 * An album of the read's id that lacks the read's folder: when all its folders are gone, the read takes its
 * place whole; when its folders in the read's library are, the read's folder takes theirs, with their
 * tracks, beside the folders it keeps elsewhere. The gone folders' records go with them.
 */
async function takeGoneFolders(
	album: AlbumRecord,
	read: Read,
	{ albums, folders }: Pass
): Promise<Predecessor | undefined> {
	const gone = album.sourceIds.filter((id) => folders.get(id)?.state === FolderState.missing);
	const left = album.sourceIds.filter((id) => !gone.includes(id));
	const goneHere = gone.filter((id) => parseSourceId(id).libraryId === read.libraryId);
	if (gone.length === 0 || (left.length > 0 && goneHere.length === 0)) return undefined;
	const tracks = await albumTracks(album.albumId);
	if (left.length === 0) {
		await removeAlbum(album, albums);
		await db.folders.bulkDelete(gone);
		return { album, tracks };
	}
	const taken = tracks.filter((track) => goneHere.includes(track.sourceId));
	await db.tracks.bulkDelete(taken.map((track) => track.trackId));
	await db.folders.bulkDelete(goneHere);
	const primary = goneHere.includes(album.sourceId) ? read.sourceId : undefined;
	await setSources(album, [...left, read.sourceId], albums, primary);
	return { album, tracks: taken.length > 0 ? taken : tracks };
}

/** The album the folder was stored as, when the read gives another. */
function formerAlbum(read: Read, { albums, folders, oneFolderAlbums }: Pass): AlbumRecord | undefined {
	const formerId = folders.get(read.sourceId)?.albumId ?? oneFolderAlbums.get(read.sourceId);
	if (!formerId || formerId === read.album.albumId) return undefined;
	const former = albums.get(formerId);
	return former?.sourceIds?.includes(read.sourceId) ? former : undefined;
}

/**
 * The former album loses the folder and the tracks it brought; an album left with folders but no tracks is
 * read again from them by the next ingest.
 */
async function releaseFolder(album: AlbumRecord, read: Read, { albums }: Pass): Promise<Predecessor> {
	const tracks = await albumTracks(album.albumId);
	const sourceIds = album.sourceIds.filter((id) => id !== read.sourceId);
	if (sourceIds.length === 0) {
		await removeAlbum(album, albums);
		return { album, tracks };
	}
	const here = tracks.filter((track) => track.sourceId === read.sourceId);
	await db.tracks.bulkDelete(here.map((track) => track.trackId));
	await setSources(album, sourceIds, albums);
	if (here.length === tracks.length) {
		await db.folders.bulkUpdate(
			sourceIds.map((key) => ({ key, changes: { synced: FolderSyncStatus.PENDING } }))
		);
	}
	return { album, tracks: fromFolders(tracks, [read.sourceId]) };
}

interface Pass {
	albums: Albums;
	folders: Map<string, FolderRecord | undefined>;
	/** Of folders stored before folders noted their album: the album that holds them as its one folder. */
	oneFolderAlbums: Map<string, string>;
}

async function getAll<T>(table: { bulkGet(keys: string[]): Promise<(T | undefined)[]> }, keys: string[]) {
	const rows = await table.bulkGet(keys);
	return keys.map((key, i) => [key, rows[i]] as const);
}

/**
 * What the reads concern, read in a few requests: their folders, their albums, the albums their folders
 * were stored as, and the folders of all those albums.
 */
async function readPass(reads: Read[]): Promise<Pass> {
	const folders = new Map(await getAll(db.folders, distinct(reads.map((read) => read.sourceId))));
	const unnoted = reads
		.map((read) => read.sourceId)
		.filter((id) => folders.get(id) && !folders.get(id)!.albumId);
	const formerIds = [...folders.values()].flatMap((folder) => (folder?.albumId ? [folder.albumId] : []));
	const albums: Albums = new Map(
		await getAll(db.albums, distinct([...reads.map((read) => read.album.albumId), ...formerIds]))
	);
	const oneFolderAlbums = new Map<string, string>();
	if (unnoted.length > 0) {
		const found = await db.albums
			.where('sourceIds')
			.anyOf(unnoted.map((id) => [id]))
			.toArray();
		for (const album of found) {
			oneFolderAlbums.set(album.sourceIds[0], album.albumId);
			if (!albums.has(album.albumId)) albums.set(album.albumId, album);
		}
	}
	const sources = [...albums.values()].flatMap((album) => album?.sourceIds ?? []);
	const more = distinct(sources).filter((id) => !folders.has(id));
	for (const [key, folder] of await getAll(db.folders, more)) folders.set(key, folder);
	return { albums, folders, oneFolderAlbums };
}

/** What a rebuild starts from: the album with its tracks, taken before the caller deletes them. */
export async function predecessorOf(album: AlbumRecord): Promise<Predecessor> {
	return { album, tracks: await albumTracks(album.albumId) };
}

/**
 * Takes out of the store, for each read in order, what it takes the place of, and hands back what each read
 * carries over (nothing where it takes no album's place, or is not that album any more).
 */
export async function takeOver(reads: Read[], { rebuilt, resolving = false }: CarryOptions = {}) {
	const pass = await readPass(reads);
	const carriedOver: (Partial<AlbumRecord> | undefined)[] = [];
	for (const read of reads) {
		// As the reads before this one left it.
		const stored = pass.albums.get(read.album.albumId);
		let predecessor: Predecessor | undefined;
		if (stored?.sourceIds?.includes(read.sourceId)) {
			if (carriesMore(stored)) {
				const tracks = fromFolders(await albumTracks(stored.albumId), [read.sourceId]);
				predecessor = { album: stored, tracks };
			}
		} else if (stored) {
			predecessor = await takeGoneFolders(stored, read, pass);
		}
		const former = formerAlbum(read, pass);
		if (former) {
			const released = await releaseFolder(former, read, pass);
			predecessor ??= released;
		}
		predecessor ??= rebuilt;
		carriedOver.push(
			predecessor && isSameAlbum(predecessor, read, pass.folders)
				? carried(predecessor, read, resolving)
				: undefined
		);
	}
	return carriedOver;
}
