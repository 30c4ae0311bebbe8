// The one place that decides what a batch of folder reads does to the stored albums. The batch is matched
// to the albums of one state, read once, before anything is written. Each read may claim a stored album
// to continue, strongest evidence first:
// 1. a rebuild's read, the album rebuilt;
// 2. the album its folder was stored as, when it reads as that album again;
// 3. the stored album of its own id whose folders in the read's library are all up for grabs (gone, read in
//    this batch as another album, or waiting to be read again: a folder renamed, or a media server that
//    numbered its containers anew), or all of whose folders are gone (moved to another library);
// 4. the album its folder was stored as under another id, when a whole read gives the same files (its
//    album tag corrected): the files' own MusicBrainz ids, a media server's titles, numbers and lengths of
//    every track, or else the files' names and lengths;
// 5. the album its folder was stored as under another id, when a whole read gives as many tracks each as
//    long as the one at its place (retagged where it lies);
// 6. an album of another id with a folder gone from the read's library, when a whole read of a folder
//    stored as no album gives the same files as that folder held, or as all its gone folders did (a
//    folder renamed and its album tag corrected at once: of an album over two folders, maybe only one).
// Claims are granted strongest first, each stored album continued by at most one read beyond the re-reads
// of its own folders, or by the reads of its several folders that all read as one album. A fast read's one track is no evidence of sameness, so a fast read that might
// continue an album of another id is left for the deep pass. Only then is an album that no read continues
// given up: it loses the folders read as other albums, and goes once it has none. A read that continues no
// album joins the album of its id when there is one: as one more library's copy, as a folder holding
// copies of its tracks (whose tracks stay those read first), or as a folder holding more of its tracks
// (another disc), whose tracks it adds. What the plan holds is written by `applyPlan`, in the caller's one
// transaction.
import { distinct } from '$lib/db/database';
import {
	FolderState,
	FolderSyncStatus,
	type AlbumRecord,
	type ArtistRecord,
	type FolderRecord,
	type TrackRecord
} from '$lib/db/records';
import { carried } from './carry-over';
import { lengthsApart, sameFiles, sameFilesElsewhere, sameLayout, sharesTracks } from './sameness';
import { parseSourceId } from './source-id';

export interface PlanRead {
	sourceId: string;
	libraryId: string;
	fast: boolean;
	/** How many files the folder lists, when known. */
	listed?: number;
	album: AlbumRecord;
	tracks: TrackRecord[];
	artists: ArtistRecord[];
}

export interface PlanOptions {
	/** The album a rebuild reads again from the one read it stores. */
	rebuilt?: AlbumRecord;
	/** The rebuild is the source choice the album waited for, whose mark it therefore drops. */
	resolving?: boolean;
	/**
	 * The rebuilt album keeps only the read's folder and those holding its other discs; its others are read
	 * again by the next ingest.
	 */
	soleSource?: boolean;
	/** Folders of the rebuilt album gone from their source, whose records go with their tracks. */
	gone?: string[];
	/**
	 * More reads of the same pass follow, in later batches: an album left without folders waits for them
	 * as an orphan, since one of them may continue it (two containers that swapped their albums).
	 */
	moreReads?: boolean;
}

/** What the plan is made over: the reads' folders and every album they may concern, with their tracks. */
export interface PlanState {
	folders: Map<string, FolderRecord | undefined>;
	albums: Map<string, AlbumRecord | undefined>;
	tracks: Map<string, TrackRecord[]>;
	/** Of folders stored before folders noted their album: the album that holds them. */
	unnotedAlbums: Map<string, string>;
	/** Albums with folders gone from a library of the reads, which a renamed folder may continue. */
	gone: AlbumRecord[];
}

export type ReadOutcome =
	| { kind: 'write'; album: AlbumRecord; part: boolean }
	| { kind: 'duplicate'; before: AlbumRecord; duplicateType?: 'folder' }
	| { kind: 'deferred' };

export interface Plan {
	outcomes: ReadOutcome[];
	/** Every album the plan changes, as it leaves it. */
	albums: AlbumRecord[];
	/** Albums the plan removes, each with the album that takes its place, if any. */
	removedAlbums: Map<string, string | undefined>;
	/** Albums a read continues as another album, by id, removed or still holding other folders. */
	successors: Map<string, string>;
	/** Albums left without folders that wait, without their tracks, for the pass's later reads. */
	orphans: string[];
	/** Stored tracks the plan removes. */
	removedTracks: TrackRecord[];
	/** The tracks each changed album holds afterwards, by album id. */
	tracks: Map<string, TrackRecord[]>;
	/** Folders whose records go: gone from their source, their place taken by a read. */
	removedFolders: string[];
	/** Folders sent back to be read again. */
	pendingFolders: string[];
}

const libraryOf = (sourceId: string) => parseSourceId(sourceId).libraryId;
const isGone = (folder: FolderRecord | undefined) => !folder || folder.state === FolderState.missing;

interface Claim {
	read: number;
	albumId: string;
	rank: number;
	/** Between claims of one rank, the nearer lengths are the stronger evidence. */
	apart?: number;
	/** The album the read gives, which the claimed album continues as. */
	into: string;
	/** The gone folders of the claimed album whose files the read holds. */
	gone?: string[];
}

const REBUILD = 7;
const OWN = 6;
const MOVED = 5;
const RETAGGED = 4;
const RETAGGED_IN_PLACE = 3;
const RENAMED_AND_RETAGGED = 2;

/** The album the folder was stored as, while that album still holds it. */
function storedAs({ sourceId }: PlanRead, state: PlanState): AlbumRecord | undefined {
	const albumId = state.folders.get(sourceId)?.albumId ?? state.unnotedAlbums.get(sourceId);
	const album = albumId ? state.albums.get(albumId) : undefined;
	return album?.sourceIds?.includes(sourceId) ? album : undefined;
}

const tracksFrom = (state: PlanState, albumId: string, sourceIds: string[]) =>
	(state.tracks.get(albumId) ?? []).filter((track) => sourceIds.includes(track.sourceId));

/** A folder of the album whose content the store cannot take for the album's any more. */
function upForGrabs(album: AlbumRecord, sourceId: string, state: PlanState, readOf: Map<string, PlanRead>) {
	const folder = state.folders.get(sourceId);
	if (isGone(folder)) return true;
	const read = readOf.get(sourceId);
	if (read) return read.album.albumId !== album.albumId;
	return folder!.synced === FolderSyncStatus.PENDING;
}

/** The album's folders gone from the library, whose files a renamed folder there may be. */
function goneHere(album: AlbumRecord, libraryId: string, state: PlanState): string[] {
	return album.sourceIds.filter((id) => libraryOf(id) === libraryId && isGone(state.folders.get(id)));
}

function claimsOf(reads: PlanRead[], state: PlanState, options: PlanOptions): Claim[] {
	const readOf = new Map(reads.map((read) => [read.sourceId, read]));
	return reads.flatMap((read, i) => {
		const albumId = read.album.albumId;
		const claims: Claim[] = [];
		const claim = (claimed: string, rank: number, more: Partial<Claim> = {}) =>
			claims.push({ read: i, albumId: claimed, rank, into: albumId, ...more });
		if (options.rebuilt && i === 0) claim(options.rebuilt.albumId, REBUILD);
		const former = storedAs(read, state);
		if (former?.albumId === albumId) claim(albumId, OWN);
		else if (former && !read.fast) {
			const before = tracksFrom(state, former.albumId, [read.sourceId]);
			if (sameFiles(before, read.tracks)) claim(former.albumId, RETAGGED);
			else if (sameLayout(before, read.tracks)) claim(former.albumId, RETAGGED_IN_PLACE);
		}
		const same = state.albums.get(albumId);
		if (same && !same.sourceIds.includes(read.sourceId)) {
			const here = same.sourceIds.filter((id) => libraryOf(id) === read.libraryId);
			const grabbed = here.length > 0 && here.every((id) => upForGrabs(same, id, state, readOf));
			if (grabbed || same.sourceIds.every((id) => isGone(state.folders.get(id)))) claim(albumId, MOVED);
		}
		// A renamed folder is new to the store: one stored as another album holds other files now.
		if (!read.fast && !former) {
			for (const album of state.gone) {
				const gone = goneHere(album, read.libraryId, state);
				if (album.albumId === albumId || gone.length === 0) continue;
				const each = gone.length > 1 ? gone.map((id) => [id]) : [];
				for (const folders of [gone, ...each]) {
					const before = tracksFrom(state, album.albumId, folders);
					if (!sameFilesElsewhere(before, read.tracks)) continue;
					const apart = lengthsApart(before, read.tracks);
					claim(album.albumId, RENAMED_AND_RETAGGED, { apart, gone: folders });
				}
			}
		}
		return claims;
	});
}

/**
 * Strongest first; a read continues one album, and an album is continued by one read beyond its own, or by
 * reads that give one album: its folders, each read as the album it now is.
 */
function grant(claims: Claim[]): Map<number, Claim> {
	const granted = new Map<number, Claim>();
	const continued = new Map<string, string>();
	const sorted = [...claims].sort(
		(a, b) => b.rank - a.rank || (a.apart ?? 0) - (b.apart ?? 0) || a.read - b.read
	);
	for (const claim of sorted) {
		if (granted.has(claim.read)) continue;
		const into = continued.get(claim.albumId);
		if (claim.rank < OWN && into !== undefined && into !== claim.into) continue;
		granted.set(claim.read, claim);
		continued.set(claim.albumId, claim.into);
	}
	return granted;
}

/**
 * A track's place in its album's tracks: its tags' id is unique within one folder only, and the same-titled
 * tracks of an album's two discs share it.
 */
const trackKey = (track: TrackRecord) => `${track.sourceId}|${track.trackId}`;

/** The changes under way, over the state the plan is made on. */
class Draft {
	albums = new Map<string, AlbumRecord>();
	tracks = new Map<string, Map<string, TrackRecord>>();
	successors = new Map<string, string>();
	removedFolders = new Set<string>();
	pendingFolders = new Set<string>();

	constructor(private state: PlanState) {}

	album(albumId: string): AlbumRecord | undefined {
		return this.albums.get(albumId) ?? this.state.albums.get(albumId);
	}

	tracksOf(albumId: string): Map<string, TrackRecord> {
		let tracks = this.tracks.get(albumId);
		if (!tracks) {
			const stored = this.state.tracks.get(albumId) ?? [];
			tracks = new Map(stored.map((track) => [trackKey(track), track]));
			this.tracks.set(albumId, tracks);
		}
		return tracks;
	}

	put(album: AlbumRecord): void {
		this.albums.set(album.albumId, album);
		this.tracksOf(album.albumId);
	}

	/** The album without the folder and the tracks it brought; the first folder left becomes its primary one. */
	dropFolder(albumId: string, sourceId: string, { removeRecord = false } = {}): void {
		const album = this.album(albumId);
		if (removeRecord) this.removedFolders.add(sourceId);
		if (!album?.sourceIds.includes(sourceId)) return;
		this.put(
			withSources(
				album,
				album.sourceIds.filter((id) => id !== sourceId)
			)
		);
		const tracks = this.tracksOf(albumId);
		for (const [trackId, track] of tracks) if (track.sourceId === sourceId) tracks.delete(trackId);
	}

	/**
	 * A read's tracks in place of those its folder brought before, unless the read holds only some of them:
	 * then in place of those of the same files, which may be stored under ids of their own.
	 */
	putTracks(albumId: string, read: PlanRead): void {
		const tracks = this.tracksOf(albumId);
		const files = new Set(read.tracks.flatMap(({ sourceRef }) => (sourceRef ? [sourceRef] : [])));
		for (const [key, track] of tracks) {
			if (track.sourceId === read.sourceId && (!read.fast || files.has(track.sourceRef))) tracks.delete(key);
		}
		for (const track of read.tracks) tracks.set(trackKey(track), track);
	}
}

/** The album with `sourceIds` as its folders: the primary one the first left, when it went. */
function withSources(album: AlbumRecord, sourceIds: string[], primary?: string): AlbumRecord {
	const sourceId = primary ?? (sourceIds.includes(album.sourceId) ? album.sourceId : (sourceIds[0] ?? ''));
	const held = new Set(sourceIds.map(libraryOf));
	const libraryIds = distinct([
		...(album.libraryIds ?? []).filter((id) => held.has(id)),
		...sourceIds.map(libraryOf)
	]);
	const libraryId = sourceId ? libraryOf(sourceId) : album.libraryId;
	return { ...album, sourceIds, sourceId, libraryId, libraryIds };
}

/** Whether a fast read might be an album of another id, which its one track cannot tell. */
function undecidedFast(read: PlanRead, state: PlanState): boolean {
	if (!read.fast) return false;
	const former = storedAs(read, state);
	if (former && former.albumId !== read.album.albumId) return true;
	// A folder new to the album of its id may still be a gone album's folder renamed (one disc of it).
	if (state.albums.get(read.album.albumId)?.sourceIds.includes(read.sourceId)) return false;
	return state.gone.some(
		(album) => album.albumId !== read.album.albumId && goneHere(album, read.libraryId, state).length > 0
	);
}

export function planReads(reads: PlanRead[], state: PlanState, options: PlanOptions = {}): Plan {
	const granted = grant(claimsOf(reads, state, options));
	const draft = new Draft(state);
	const { rebuilt, resolving = false } = options;
	if (rebuilt) {
		for (const sourceId of options.gone ?? [])
			draft.dropFolder(rebuilt.albumId, sourceId, { removeRecord: true });
	}
	const outcomes = reads.map((read, i): ReadOutcome => {
		const claim = granted.get(i);
		const albumId = read.album.albumId;
		if (!claim && undecidedFast(read, state)) return { kind: 'deferred' };
		const former = storedAs(read, state);
		if (former && former.albumId !== albumId) draft.dropFolder(former.albumId, read.sourceId);
		let predecessor: AlbumRecord | undefined;
		let evidence = true;
		if (claim?.rank === REBUILD) {
			predecessor = rebuilt!;
			if (rebuilt!.albumId === albumId && options.soleSource) {
				const current = draft.album(albumId)!;
				for (const id of current.sourceIds.filter((id) => id !== read.sourceId)) {
					if (!state.folders.get(id)) throw new Error(`Folder not found: ${id}`);
					// Another disc of the album, holding tracks the read does not, stays with them.
					const held = tracksFrom(state, albumId, [id]);
					if (held.length > 0 && !sharesTracks(read.tracks, held)) continue;
					draft.pendingFolders.add(id);
					draft.dropFolder(albumId, id);
				}
			}
			if (rebuilt!.albumId !== albumId) {
				draft.dropFolder(rebuilt!.albumId, read.sourceId);
				const before = tracksFrom(state, rebuilt!.albumId, [read.sourceId]);
				evidence = sameFiles(before, read.tracks) || sameLayout(before, read.tracks);
			}
		} else if (claim?.rank === RETAGGED || claim?.rank === RETAGGED_IN_PLACE) {
			predecessor = state.albums.get(claim.albumId);
		} else if (claim?.rank === RENAMED_AND_RETAGGED) {
			predecessor = state.albums.get(claim.albumId)!;
			for (const id of claim.gone!) draft.dropFolder(claim.albumId, id, { removeRecord: true });
		} else if (claim?.rank === MOVED) {
			const same = draft.album(albumId)!;
			predecessor = same;
			const readOf = new Map(reads.map((each) => [each.sourceId, each]));
			const allGone = same.sourceIds.every((id) => isGone(state.folders.get(id)));
			const taken = same.sourceIds.filter(
				(id) => allGone || (libraryOf(id) === read.libraryId && upForGrabs(same, id, state, readOf))
			);
			const primary = taken.includes(same.sourceId) ? read.sourceId : undefined;
			for (const id of taken) draft.dropFolder(albumId, id, { removeRecord: isGone(state.folders.get(id)) });
			const left = draft.album(albumId)!;
			draft.put(withSources(left, [...left.sourceIds, read.sourceId], primary));
		}
		if (predecessor && predecessor.albumId !== albumId) draft.successors.set(predecessor.albumId, albumId);

		const current = draft.album(albumId);
		const write = (): ReadOutcome => {
			const base = current && current.sourceIds.length > 0 ? current : undefined;
			// An album of the read's own id, holding its folder, is the album read again.
			const from = predecessor ?? base;
			const kept = from && evidence ? carried(from, read.album, resolving) : {};
			const sourceIds = base ? base.sourceIds : [read.sourceId];
			const album = withSources(
				{
					...read.album,
					...kept,
					createdAt: kept.createdAt ?? base?.createdAt ?? read.album.createdAt,
					libraryIds: base?.libraryIds ?? read.album.libraryIds
				},
				sourceIds,
				base?.sourceId ?? read.sourceId
			);
			draft.put(album);
			draft.putTracks(albumId, read);
			// The primary folder's whole read leaves the album only tracks of folders it holds.
			const tracks = draft.tracksOf(albumId);
			for (const [trackId, track] of tracks) if (!sourceIds.includes(track.sourceId)) tracks.delete(trackId);
			return { kind: 'write', album, part: false };
		};
		const writePart = (album: AlbumRecord): ReadOutcome => {
			draft.put(album);
			draft.putTracks(albumId, read);
			return { kind: 'write', album, part: true };
		};
		if (!current || current.sourceIds.length === 0) return write();
		if (!current.libraryIds?.includes(read.libraryId)) {
			draft.put(withSources(current, [...current.sourceIds, read.sourceId]));
			return { kind: 'duplicate', before: current };
		}
		const others = [...draft.tracksOf(albumId).values()].filter((track) => track.sourceId !== read.sourceId);
		// A copy of tracks the album holds (another encoding) joins it; the tracks stay those read first.
		const copy = sharesTracks(read.tracks, others);
		if (!current.sourceIds.includes(read.sourceId)) {
			if (!copy) return writePart({ ...current, sourceIds: [...current.sourceIds, read.sourceId] });
			draft.put({ ...current, sourceIds: [...current.sourceIds, read.sourceId] });
			return { kind: 'duplicate', before: current, duplicateType: 'folder' };
		}
		if (current.sourceId === read.sourceId) return write();
		// The album's tracks are its primary folder's: a copy elsewhere only keeps its place.
		if (libraryOf(current.sourceId) !== read.libraryId) return { kind: 'duplicate', before: current };
		if (copy) return { kind: 'duplicate', before: current, duplicateType: 'folder' };
		return writePart(current);
	});
	return finish(outcomes, draft, state, options);
}

function finish(outcomes: ReadOutcome[], draft: Draft, state: PlanState, options: PlanOptions): Plan {
	const removedAlbums = new Map<string, string | undefined>();
	const orphans: string[] = [];
	const albums: AlbumRecord[] = [];
	const tracks = new Map<string, TrackRecord[]>();
	for (const [albumId, album] of draft.albums) {
		if (album.sourceIds.length === 0) {
			tracks.set(albumId, []);
			const successor = draft.successors.get(albumId);
			if (successor || !options.moreReads) {
				removedAlbums.set(albumId, successor);
				continue;
			}
			const { libraryIds, libraryId } = state.albums.get(albumId) ?? album;
			albums.push({ ...album, libraryIds, libraryId, tracks: 0, duration: 0 });
			orphans.push(albumId);
			continue;
		}
		const held = [...draft.tracksOf(albumId).values()];
		tracks.set(albumId, held);
		const duration = held.reduce((sum, track) => sum + (track.duration || 0), 0);
		albums.push({ ...album, tracks: held.length, duration });
		// An album left with folders but no tracks is read again from them by the next ingest.
		if (held.length === 0) for (const id of album.sourceIds) draft.pendingFolders.add(id);
	}
	const kept = new Set([...tracks.values()].flat().map((track) => track.trackId));
	const removedTracks = [...tracks.keys()].flatMap((albumId) =>
		(state.tracks.get(albumId) ?? []).filter((track) => !kept.has(track.trackId))
	);
	return {
		outcomes,
		albums,
		removedAlbums,
		successors: draft.successors,
		orphans,
		removedTracks,
		tracks,
		removedFolders: [...draft.removedFolders],
		pendingFolders: [...draft.pendingFolders]
	};
}
