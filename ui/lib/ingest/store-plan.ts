// The one place that decides what a batch of folder reads does to the stored albums. The batch is matched
// to the albums of one state, read once, before anything is written. Each read may claim a stored album
// to continue, strongest evidence first:
// 1. a rebuild's read, the album rebuilt (of a media server's container, only when it gives that album
//    again: another album there is one the server put in it as it numbered its containers anew);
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
//    folder renamed and its album tag corrected at once: of an album over two folders, maybe only one); or
//    the album of a container of the same media server that the batch could not read, when a whole read
//    gives as many tracks, each as long as the one at its place, keeping some of their tags (retagged, and
//    numbered anew).
// Claims are granted strongest first, each stored album continued by at most one read beyond the reads of
// its own folders (read again, or retagged), or by the reads of its several folders that all read as one
// album. A fast read's one track is no evidence of sameness, so a fast read that might continue an album of
// another id is left for the deep pass, and one that continues an album from a gone folder read whole keeps
// that folder, with the tracks the read does not hold, until its own folder is read whole. Only then is an
// album that no read continues given up: it loses the folders read as other albums, and goes once it has
// none, unless it is a media server's album that a container of the server not read may hold, which it
// waits in instead. A read that continues no album joins the album of its id when there is one: as one more
// library's copy, as a folder holding copies of its tracks (whose tracks stay those read first), or as a
// folder holding more of its tracks (another disc), whose tracks it adds. What the plan holds is written by
// `applyPlan`, in the caller's one transaction.
import { distinct } from '$lib/db/database';
import {
	FolderState,
	FolderSyncStatus,
	type AlbumRecord,
	type ArtistRecord,
	type FolderRecord,
	type TrackRecord
} from '$lib/db/records';
import { carried, carriedInto } from './carry-over';
import type { GoneFolders } from './gone-folders';
import {
	discOf,
	holdsTrack,
	keepsSomeTags,
	lengthsApart,
	onOtherDiscs,
	sameFiles,
	sameFilesElsewhere,
	sameLayout,
	sameTitle,
	sharesTracks,
	titledAs
} from './sameness';
import { parseSourceId } from './source-id';
import { storedFast } from './folder-store';

export interface PlanRead {
	sourceId: string;
	libraryId: string;
	fast: boolean;
	/** How many files the folder lists: a fast read's one track stands for them until the whole read. */
	listed: number;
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
	/** The rebuilt album keeps its other folders, which the next ingest reads again. */
	readOthersAgain?: boolean;
	/** Folders of the rebuilt album gone from their source, whose records go with their tracks. */
	gone?: string[];
	/**
	 * More reads of the same pass follow, in later batches: an album left without folders waits for them
	 * as an orphan, since one of them may continue it (two containers that swapped their albums).
	 */
	moreReads?: boolean;
	/** Folders of the batch that could not be read, or wait for the deep pass. */
	unread?: string[];
	/**
	 * The library has new folders to read, one of which may be a gone folder renamed: an album a retagged
	 * disc's read leaves with gone folders only keeps them, for that read to continue it.
	 */
	keepGone?: boolean;
	/** The gone folders of the libraries, as the pass the store belongs to knows them. */
	goneFolders?: GoneFolders;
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
	| { kind: 'write'; album: AlbumRecord }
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
	/**
	 * Albums a retagged disc's read continued, left only with gone folders they keep for a read to come (one
	 * of them renamed): they go whichever read comes, so what the user made of each album goes now to the
	 * album the read continued it as.
	 */
	handedOn: Map<string, string>;
	/** Albums left without folders that wait, without their tracks, for the pass's later reads. */
	orphans: string[];
	/** Stored tracks the plan removes. */
	removedTracks: TrackRecord[];
	/**
	 * Stored tracks an album keeps while it waits for a folder of its own to be read, whose folder a read
	 * continued as another album: what the user made of them goes to that album's tracks.
	 */
	passedOn: TrackRecord[];
	/** The tracks each changed album holds afterwards, by album id. */
	tracks: Map<string, TrackRecord[]>;
	/** Folders whose records go: gone from their source, their place taken by a read. */
	removedFolders: string[];
	/** Folders sent back to be read again. */
	pendingFolders: string[];
	/** Containers of a media server that an album the reads left without folders waits in, by container. */
	movedFolders: Map<string, string>;
	/**
	 * Containers of a media server read as an album their record's title is not, by container: the title
	 * the server lists the album they hold under.
	 */
	retitledFolders: Map<string, string>;
}

const libraryOf = (sourceId: string) => parseSourceId(sourceId).libraryId;
const isGone = (folder: FolderRecord | undefined) => !folder || folder.state === FolderState.missing;
/**
 * A gone folder of the album whose whole read was stored, though a later read of it may have failed, or a
 * later fast read was stored over it (a track for each file listed): its tracks tell what files a folder
 * renamed from it holds.
 */
function keepsEvidence(state: PlanState, albumId: string, sourceId: string): boolean {
	const folder = state.folders.get(sourceId);
	if (!folder || !isGone(folder)) return false;
	if (storedFast(folder)) return tracksFrom(state, albumId, [sourceId]).length >= folder.listedFiles!;
	return folder.synced === FolderSyncStatus.COMPLETE || folder.synced === FolderSyncStatus.FAILED;
}
/** A media server numbers its containers anew as its scan meets them: a container id tells no album. */
const onMediaServer = ({ sourceId }: { sourceId: string }) => parseSourceId(sourceId).sourceType === 'dlna';

interface Claim {
	read: number;
	albumId: string;
	rank: number;
	/** Between claims of one rank, the nearer lengths are the stronger evidence. */
	apart?: number;
	/**
	 * Then a read that keeps some of the album's tags (its artists, say): another album's files may be named
	 * and as long as a folder's of it ("01.flac").
	 */
	keepsTags?: boolean;
	/** The album the read gives, which the claimed album continues as. */
	into: string;
	/** The gone folders of the claimed album whose files the read holds. */
	gone?: string[];
	/** Containers of a media server, not read, that the claimed album leaves for the read's container. */
	vacates?: string[];
}

const REBUILD = 7;
const OWN = 6;
const MOVED = 5;
const RETAGGED = 4;
const RETAGGED_IN_PLACE = 3;
const RENAMED_AND_RETAGGED = 2;

/**
 * The album the folder was stored as, while that album still holds it: as the state read it, or as
 * `albumOf` has it (a draft's, as the plan leaves it so far).
 */
function storedAs(
	{ sourceId }: { sourceId: string },
	state: PlanState,
	albumOf = (albumId: string) => state.albums.get(albumId)
): AlbumRecord | undefined {
	const albumId = state.folders.get(sourceId)?.albumId ?? state.unnotedAlbums.get(sourceId);
	const album = albumId ? albumOf(albumId) : undefined;
	return album?.sourceIds?.includes(sourceId) ? album : undefined;
}

const tracksFrom = (state: PlanState, albumId: string, sourceIds: string[]) =>
	(state.tracks.get(albumId) ?? []).filter((track) => sourceIds.includes(track.sourceId));

/**
 * The tracks the folders brought the album; of copies that brought none, the album's own, which are
 * another folder's copies of their files.
 */
function broughtBy(state: PlanState, albumId: string, sourceIds: string[]): TrackRecord[] {
	const before = tracksFrom(state, albumId, sourceIds);
	return before.length > 0 ? before : (state.tracks.get(albumId) ?? []);
}

/**
 * The tracks the folder's stored read brought the album; of a folder whose fast read alone was stored in
 * the place of gone folders read whole, with the tracks those kept of its disc, as one track tells nothing
 * of the rest (the album's other disc, its folder gone too, holds none of its files). A fast read of a
 * folder read whole before keeps the other tracks of that read, one for each file listed: the album's gone
 * folders are then its other discs'.
 */
function storedFrom(state: PlanState, albumId: string, sourceId: string): TrackRecord[] {
	const own = tracksFrom(state, albumId, [sourceId]);
	const folder = state.folders.get(sourceId);
	if (!storedFast(folder) || own.length >= (folder?.listedFiles ?? 0)) return own;
	const album = state.albums.get(albumId);
	const discs = new Set(own.map(discOf));
	const replaced = (album?.sourceIds ?? []).filter((id) => keepsEvidence(state, albumId, id));
	const kept = tracksFrom(state, albumId, replaced).filter((track) => discs.has(discOf(track)));
	return [...own, ...kept];
}

/** Whether the read holds the files its folder brought the album; of a copy, the album's own, as many. */
function sameAsBrought(state: PlanState, albumId: string, read: PlanRead): boolean {
	const before = storedFrom(state, albumId, read.sourceId);
	if (before.length > 0) return sameFiles(before, read.tracks);
	return sameFilesElsewhere(broughtBy(state, albumId, [read.sourceId]), read.tracks);
}

/**
 * A folder of the album whose content the store cannot take for the album's any more. A media server holds
 * an album once: its tracks read whole from another container, as many, each as long as the one at its
 * place (a match may have retitled them), are the album moved there, the server having numbered its
 * containers anew, whether or not the container it left can be read.
 */
function upForGrabs(
	album: AlbumRecord,
	sourceId: string,
	state: PlanState,
	readOf: Map<string, PlanRead>,
	by: PlanRead
) {
	const folder = state.folders.get(sourceId);
	if (isGone(folder)) return true;
	const read = readOf.get(sourceId);
	if (read) return read.album.albumId !== album.albumId;
	if (!by.fast && onMediaServer(by)) {
		const before = tracksFrom(state, album.albumId, [sourceId]);
		if (sameFiles(before, by.tracks) || sameLayout(before, by.tracks)) return true;
	}
	return folder!.synced === FolderSyncStatus.PENDING;
}

/**
 * The read, of a folder of the album, gives as many tracks, each as long as the one at its place among those
 * the folder brought the album (of a copy that brought none, the album's own): retagged where it lies,
 * whatever the files are named now. A media server may have put another album of the same layout in the
 * container as it numbered its containers anew, so there some of the tags must be as they were.
 */
function retaggedInPlace(state: PlanState, albumId: string, read: PlanRead): boolean {
	const stored = storedFrom(state, albumId, read.sourceId);
	const before = stored.length > 0 ? stored : broughtBy(state, albumId, [read.sourceId]);
	return sameLayout(before, read.tracks) && (!onMediaServer(read) || keepsSomeTags(before, read.tracks));
}

/** Whether the rebuild's read gives the rebuilt album again: under its id, or its files under another. */
function rebuiltAgain(read: PlanRead, state: PlanState, rebuilt: AlbumRecord): boolean {
	if (rebuilt.albumId === read.album.albumId) return true;
	return sameAsBrought(state, rebuilt.albumId, read) || retaggedInPlace(state, rebuilt.albumId, read);
}

/** The album's folders gone from the library, whose files a renamed folder there may be. */
function goneHere(album: AlbumRecord, libraryId: string, state: PlanState): string[] {
	return album.sourceIds.filter((id) => libraryOf(id) === libraryId && isGone(state.folders.get(id)));
}

/**
 * Containers of the batch, not read, whose album the whole read of another container of the same media
 * server may be, retagged: the server numbered its containers anew, and a match may have retitled the
 * album's tracks, so as many tracks, each as long as the one at its place, keeping some of their tags,
 * tell it.
 */
function retaggedElsewhere(read: PlanRead, state: PlanState, { unread = [] }: PlanOptions): string[] {
	if (read.fast || !onMediaServer(read)) return [];
	return unread.filter((id) => {
		const holder = storedAs({ sourceId: id }, state);
		if (!holder || holder.albumId === read.album.albumId || libraryOf(id) !== read.libraryId) return false;
		const before = tracksFrom(state, holder.albumId, [id]);
		return sameLayout(before, read.tracks) && keepsSomeTags(before, read.tracks);
	});
}

/**
 * Albums of other ids whose containers of the read's media server may hold them no more (gone, read as other
 * albums, or up for grabs as `upForGrabs` tells), whose tracks the whole read gives again: every title,
 * number and length. The server numbered its containers anew and put the album in another, its album tag
 * corrected since it was read; the container it was stored from may hold another album now.
 */
function movedAndRetagged(read: PlanRead, state: PlanState, readOf: Map<string, PlanRead>): AlbumRecord[] {
	if (read.fast || !onMediaServer(read)) return [];
	return [...state.albums.values()].filter((album): album is AlbumRecord => {
		if (!album || album.albumId === read.album.albumId) return false;
		const here = album.sourceIds.filter((id) => libraryOf(id) === read.libraryId);
		if (!here.every((id) => upForGrabs(album, id, state, readOf, read))) return false;
		return sameFilesElsewhere(tracksFrom(state, album.albumId, here), read.tracks);
	});
}

function claimsOf(reads: PlanRead[], state: PlanState, options: PlanOptions): Claim[] {
	const readOf = new Map(reads.map((read) => [read.sourceId, read]));
	return reads.flatMap((read, i) => {
		const albumId = read.album.albumId;
		const claims: Claim[] = [];
		const claim = (claimed: string, rank: number, more: Partial<Claim> = {}) =>
			claims.push({ read: i, albumId: claimed, rank, into: albumId, ...more });
		// A media server's container read as another album holds one the server put there as it numbered its
		// containers anew: it continues not the rebuilt album, which is released to where the server has it.
		const { rebuilt } = options;
		if (rebuilt && i === 0 && (rebuiltAgain(read, state, rebuilt) || !onMediaServer(read)))
			claim(rebuilt.albumId, REBUILD);
		const former = storedAs(read, state);
		// A fast read may take the album of its id, but not release the album its folder held: the read of a
		// folder left for the deep pass may continue that one (a media server that numbered its albums anew).
		if (read.fast && former && former.albumId !== albumId) return claims;
		if (former?.albumId === albumId) claim(albumId, OWN);
		else if (former && !read.fast) {
			if (sameAsBrought(state, former.albumId, read)) claim(former.albumId, RETAGGED);
			else if (retaggedInPlace(state, former.albumId, read)) claim(former.albumId, RETAGGED_IN_PLACE);
		}
		const same = state.albums.get(albumId);
		if (same && !same.sourceIds.includes(read.sourceId)) {
			const here = same.sourceIds.filter((id) => libraryOf(id) === read.libraryId);
			const allGone = same.sourceIds.every((id) => isGone(state.folders.get(id)));
			// A media server's container that one track is taken from may hold the album of another container
			// left for the deep pass, which the reads of one store together tell; or, the album's containers all
			// gone as the server numbered them anew, another album retagged, whose tracks, which tell it, the one
			// track would take the place of.
			const oneTrackHere = read.fast && onMediaServer(read) && here.length > 0;
			const grabbed = here.length > 0 && here.every((id) => upForGrabs(same, id, state, readOf, read));
			if (!oneTrackHere && (grabbed || allGone)) claim(albumId, MOVED);
		}
		// A renamed folder is new to the store: one stored as another album holds other files now. A media
		// server's container, whatever it was stored as, may hold any album of the server (below). A folder
		// that holds the files a folder brought the album of its id is that album's copy, though names such
		// as "01" and lengths alike make it a gone album's folder as well.
		const copyOfSame = same?.sourceIds.some((id) => sameFiles(tracksFrom(state, albumId, [id]), read.tracks));
		if (!read.fast && !former && !onMediaServer(read) && !copyOfSame) {
			for (const album of state.gone) {
				const gone = goneHere(album, read.libraryId, state);
				if (album.albumId === albumId || gone.length === 0) continue;
				const each = gone.length > 1 ? gone.map((id) => [id]) : [];
				for (const folders of [gone, ...each]) {
					const before = broughtBy(state, album.albumId, folders);
					if (!sameFilesElsewhere(before, read.tracks)) continue;
					const apart = lengthsApart(before, read.tracks);
					const keepsTags = keepsSomeTags(before, read.tracks);
					claim(album.albumId, RENAMED_AND_RETAGGED, { apart, keepsTags, gone: folders });
				}
			}
		}
		if (!read.fast && !former) {
			for (const id of retaggedElsewhere(read, state, options)) {
				const holder = storedAs({ sourceId: id }, state)!;
				const apart = lengthsApart(tracksFrom(state, holder.albumId, [id]), read.tracks);
				const gone = goneHere(holder, read.libraryId, state);
				// Told by the tags it keeps.
				claim(holder.albumId, RENAMED_AND_RETAGGED, { apart, keepsTags: true, gone, vacates: [id] });
			}
		}
		for (const album of movedAndRetagged(read, state, readOf)) {
			const here = album.sourceIds.filter((id) => libraryOf(id) === read.libraryId);
			const before = tracksFrom(state, album.albumId, here);
			const apart = lengthsApart(before, read.tracks);
			const keepsTags = keepsSomeTags(before, read.tracks);
			const gone = goneHere(album, read.libraryId, state);
			const vacates = here.filter((id) => !gone.includes(id) && !readOf.has(id));
			claim(album.albumId, RENAMED_AND_RETAGGED, { apart, keepsTags, gone, vacates });
		}
		return claims;
	});
}

/**
 * Strongest first; a read continues one album, and an album is continued by one read beyond those of its
 * own folders (read again, or retagged: each copy of an album, retagged to an album of its own, was it), or
 * by reads that give one album: its folders, each read as the album it now is.
 */
function grant(claims: Claim[]): Map<number, Claim> {
	const granted = new Map<number, Claim>();
	const continued = new Map<string, string>();
	const sorted = [...claims].sort(
		(a, b) =>
			b.rank - a.rank ||
			(a.apart ?? 0) - (b.apart ?? 0) ||
			Number(!!b.keepsTags) - Number(!!a.keepsTags) ||
			a.read - b.read
	);
	for (const claim of sorted) {
		if (granted.has(claim.read)) continue;
		const into = continued.get(claim.albumId);
		const ownFolder = claim.rank >= OWN || claim.rank === RETAGGED || claim.rank === RETAGGED_IN_PLACE;
		if (!ownFolder && into !== undefined && into !== claim.into) continue;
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
	movedFolders = new Map<string, string>();
	/** Containers of a media server whose album a read of another one took, themselves not read. */
	vacated = new Set<string>();
	/** Stored tracks the plan removes though a track of their id stays: one read from another folder. */
	removedTracks: TrackRecord[] = [];
	/** Albums a retagged disc's read continued that keep their gone folders for a read to come. */
	keptGone = new Set<string>();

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
	 * The tracks of the album's folder that `read` holds, removed by their rows: a track read from another
	 * folder may have the same plain id.
	 */
	dropHeld(albumId: string, sourceId: string, read: TrackRecord[]): void {
		const tracks = this.tracksOf(albumId);
		for (const [key, track] of tracks) {
			if (track.sourceId !== sourceId || !holdsTrack(read, track)) continue;
			tracks.delete(key);
			this.removedTracks.push(track);
		}
	}

	/**
	 * Left only with folders gone too (the other disc deleted, or those a fast read of the folder it lost
	 * kept), the album goes now, to the read that continues it if any, rather than later to none.
	 */
	dropIfOnlyGone(albumId: string): void {
		const left = this.album(albumId)!.sourceIds;
		if (!left.every((id) => isGone(this.state.folders.get(id)))) return;
		for (const id of left) this.dropFolder(albumId, id, { removeRecord: true });
	}

	/** The album, left without folders, in the folder `to`, with the tracks it had, unread there. */
	moveInto(albumId: string, to: string): void {
		this.put(withSources(this.album(albumId)!, [to]));
		const tracks = this.tracksOf(albumId);
		for (const track of this.state.tracks.get(albumId) ?? []) {
			const moved = { ...track, sourceId: to };
			tracks.set(trackKey(moved), moved);
		}
		this.movedFolders.set(to, albumId);
	}

	/**
	 * A media server numbers its containers anew as its scan meets them: an album the reads left without
	 * folders is taken to be in a container of the same server not read itself (it failed, or comes later):
	 * the one the server lists under the album's tag, taken from an album still stored there, which is then
	 * placed so in turn; else, where the library holds one such album and one such container whose album
	 * went to another read, or that holds none, that one. It waits there to be read again.
	 */
	placeReleased(unread: string[]): void {
		const holderOf = (id: string) => storedAs({ sourceId: id }, this.state, (albumId) => this.album(albumId));
		const unreadHere = unread.filter(
			(id) => onMediaServer({ sourceId: id }) && !isGone(this.state.folders.get(id))
		);
		for (const id of unreadHere) if (!holderOf(id)) this.vacated.add(id);
		let released = [...this.albums.values()].filter(
			(album) => album.sourceIds.length === 0 && !this.successors.has(album.albumId)
		);
		// First where the server lists the container under the album's tag, which it titles its albums by,
		// taking it from an album still stored there, which is then placed so in turn.
		const byTitle = [...released];
		for (let album = byTitle.shift(); album; album = byTitle.shift()) {
			const tracks = this.state.tracks.get(album.albumId) ?? [];
			const to = [...new Set([...this.vacated, ...unreadHere])].find(
				(id) =>
					!this.movedFolders.has(id) &&
					this.state.albums.get(album.albumId)?.sourceIds.some((own) => libraryOf(own) === libraryOf(id)) &&
					titledAs(tracks, this.state.folders.get(id)?.title)
			);
			if (!to) continue;
			const holder = holderOf(to);
			if (holder) this.dropFolder(holder.albumId, to);
			this.moveInto(album.albumId, to);
			this.vacated.delete(to);
			if (holder && this.album(holder.albumId)!.sourceIds.length === 0) byTitle.push(holder);
		}
		released = released.filter((album) => this.album(album.albumId)!.sourceIds.length === 0);
		for (const libraryId of new Set([...this.vacated].map(libraryOf))) {
			const vacated = [...this.vacated].filter((id) => libraryOf(id) === libraryId);
			const here = released.filter((album) =>
				(this.state.albums.get(album.albumId)?.sourceIds ?? []).some((id) => libraryOf(id) === libraryId)
			);
			if (vacated.length === 1 && here.length === 1) this.moveInto(here[0].albumId, vacated[0]);
		}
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

/** Whether the album holds tracks of a folder it holds. */
function holdsOwnTracks(album: AlbumRecord, draft: Draft): boolean {
	return [...draft.tracksOf(album.albumId).values()].some((track) =>
		album.sourceIds.includes(track.sourceId)
	);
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

/**
 * A whole read of a folder that brought the album of its id no tracks, holding the files a gone folder of
 * the album in its library held, is that folder renamed (one disc of an album over several, or the album a
 * read that continues another gives again): it takes the gone folder's place, its primary one among them,
 * and its tracks, rather than joining as a copy of them. Read as the album, as many tracks each as long as
 * the one at its place tell it too: a tagger names the files anew as it renames their folder.
 */
function takeRenamedDisc(draft: Draft, state: PlanState, read: PlanRead): void {
	const albumId = read.album.albumId;
	const album = draft.album(albumId);
	if (read.fast || !album || tracksFrom(state, albumId, [read.sourceId]).length > 0) return;
	const renamed = goneHere(album, read.libraryId, state).filter((id) => {
		const before = tracksFrom(state, albumId, [id]);
		return sameFilesElsewhere(before, read.tracks) || sameLayout(before, read.tracks);
	});
	const others = album.sourceIds.filter((id) => id !== read.sourceId && !renamed.includes(id));
	if (renamed.length === 0) return;
	for (const id of renamed) draft.dropFolder(albumId, id, { removeRecord: true });
	const left = draft.album(albumId)!;
	const primary = renamed.includes(album.sourceId) || others.length === 0 ? read.sourceId : left.sourceId;
	draft.put(withSources(left, [...others, read.sourceId], primary));
}

/**
 * A gone folder of the album a fast read of this one took the place of goes, with its record, once this one,
 * read whole, holds every track it still brought; hands back those that went.
 */
function dropReplaced(draft: Draft, state: PlanState, read: PlanRead, album?: AlbumRecord): string[] {
	const albumId = read.album.albumId;
	const replaced = (id: string) => {
		const held = tracksFrom(state, albumId, [id]);
		return held.length > 0 && held.every((track) => holdsTrack(read.tracks, track));
	};
	const dropped = (album?.sourceIds ?? []).filter(
		(id) => !read.fast && id !== read.sourceId && isGone(state.folders.get(id)) && replaced(id)
	);
	for (const id of dropped) draft.dropFolder(albumId, id, { removeRecord: true });
	return dropped;
}

/** Whether a fast read might be an album of another id, which its one track cannot tell. */
function undecidedFast(
	read: PlanRead,
	reads: PlanRead[],
	state: PlanState,
	{ unread = [] }: PlanOptions
): boolean {
	if (!read.fast) return false;
	const former = storedAs(read, state);
	if (former && former.albumId !== read.album.albumId) return true;
	const same = state.albums.get(read.album.albumId);
	// A media server holds an album once: the album in another of its containers may have moved here.
	if (same && onMediaServer(read)) return same.sourceIds.some((id) => libraryOf(id) === read.libraryId);
	// A folder new to the album of its id may still be a gone album's folder renamed (one disc of it), or
	// one of its own.
	if (same?.sourceIds.includes(read.sourceId)) return false;
	if (same && goneHere(same, read.libraryId, state).length > 0) return true;
	// Or it may be the album of another container of the same server, not read or holding another album now
	// (the server numbered its containers anew), retagged.
	const elsewhere = reads.filter((other) => storedAs(other, state)?.albumId !== other.album.albumId);
	const here = [...unread, ...elsewhere.map((other) => other.sourceId)].filter(
		(id) => id !== read.sourceId && libraryOf(id) === read.libraryId
	);
	if (onMediaServer(read) && here.some((id) => storedAs({ sourceId: id }, state))) return true;
	return state.gone.some(
		(album) => album.albumId !== read.album.albumId && goneHere(album, read.libraryId, state).length > 0
	);
}

/**
 * The album of a read's id, already there (a copy's fast read came first), joined by the read that continues
 * another album: it keeps the earlier date of the two, and takes the other's match where it has none.
 */
function joinedFrom(album: AlbumRecord, continued: AlbumRecord, resolving: boolean): AlbumRecord {
	const { resolutionStatus: _, ...kept } = carried(continued, album, resolving);
	const createdAt = [album.createdAt, kept.createdAt].filter((at): at is string => !!at).sort()[0];
	return { ...album, ...(album.musicbrainz?.source === 'api' ? {} : kept), createdAt };
}

export function planReads(reads: PlanRead[], state: PlanState, options: PlanOptions = {}): Plan {
	const claims = claimsOf(reads, state, options);
	const granted = grant(claims);
	const draft = new Draft(state);
	const { rebuilt, resolving = false } = options;
	/** Albums whose successor is a read that holds none of their files. */
	const unproven = new Set<string>();
	if (rebuilt) {
		for (const sourceId of options.gone ?? [])
			draft.dropFolder(rebuilt.albumId, sourceId, { removeRecord: true });
	}
	const outcomes = reads.map((read, i): ReadOutcome => {
		const claim = granted.get(i);
		const albumId = read.album.albumId;
		if (!claim && undecidedFast(read, reads, state, options)) return { kind: 'deferred' };
		const former = storedAs(read, state);
		if (former && former.albumId !== albumId) {
			draft.dropFolder(former.albumId, read.sourceId);
			// The gone folders a fast read of this one kept go with it.
			if (storedFast(state.folders.get(read.sourceId))) draft.dropIfOnlyGone(former.albumId);
		}
		let predecessor: AlbumRecord | undefined;
		let evidence = true;
		if (claim?.rank === REBUILD) {
			predecessor = rebuilt!;
			evidence = rebuiltAgain(read, state, rebuilt!);
			if (rebuilt!.albumId === albumId && (options.soleSource || options.readOthersAgain)) {
				const current = draft.album(albumId)!;
				for (const id of current.sourceIds.filter((id) => id !== read.sourceId)) {
					if (!state.folders.get(id)) throw new Error(`Folder not found: ${id}`);
					// Another disc of the album, holding tracks the read does not, stays with them.
					const held = tracksFrom(state, albumId, [id]);
					if (held.length > 0 && !sharesTracks(read.tracks, held)) continue;
					draft.pendingFolders.add(id);
					if (options.soleSource) draft.dropFolder(albumId, id);
				}
			}
			if (rebuilt!.albumId !== albumId) draft.dropFolder(rebuilt!.albumId, read.sourceId);
		} else if (claim?.rank === RETAGGED || claim?.rank === RETAGGED_IN_PLACE) {
			predecessor = state.albums.get(claim.albumId);
			// A copy retagged, which brought the album no tracks, leaves it waiting for its gone folder, which
			// may be a new one renamed; a disc retagged takes it along, at once or, while a read to come may be
			// its other disc renamed, once that read is done.
			const part = tracksFrom(state, claim.albumId, [read.sourceId]).length > 0;
			if (part && options.keepGone) draft.keptGone.add(claim.albumId);
			else if (part) draft.dropIfOnlyGone(claim.albumId);
		} else if (claim?.rank === RENAMED_AND_RETAGGED) {
			predecessor = state.albums.get(claim.albumId)!;
			for (const id of claim.gone ?? []) draft.dropFolder(claim.albumId, id, { removeRecord: true });
			draft.dropIfOnlyGone(claim.albumId);
			for (const id of claim.vacates ?? []) {
				draft.dropFolder(claim.albumId, id);
				draft.vacated.add(id);
			}
		} else if (claim?.rank === MOVED) {
			const same = draft.album(albumId)!;
			predecessor = same;
			const readOf = new Map(reads.map((each) => [each.sourceId, each]));
			const allGone = same.sourceIds.every((id) => isGone(state.folders.get(id)));
			const taken = same.sourceIds.filter(
				(id) => allGone || (libraryOf(id) === read.libraryId && upForGrabs(same, id, state, readOf, read))
			);
			const primary = taken.includes(same.sourceId) ? read.sourceId : undefined;
			for (const id of taken) {
				// A fast read's one track is no evidence that the folder holds a gone one's files: a gone folder
				// read whole stays, with the tracks the read does not hold, until this one is read whole.
				if (read.fast && keepsEvidence(state, albumId, id)) draft.dropHeld(albumId, id, read.tracks);
				else draft.dropFolder(albumId, id, { removeRecord: isGone(state.folders.get(id)) });
			}
			const left = draft.album(albumId)!;
			draft.put(withSources(left, [...left.sourceIds, read.sourceId], primary));
			if (onMediaServer(read)) {
				for (const id of taken) if (!isGone(state.folders.get(id)) && !readOf.has(id)) draft.vacated.add(id);
			}
		}
		// What the user made of an album goes to the first read that continues it with its files; to a
		// rebuild's read of other files, which takes its folder over, only while no read of its files does (a
		// copy beside it, retagged).
		if (predecessor && predecessor.albumId !== albumId) {
			const previous = predecessor.albumId;
			if (!draft.successors.has(previous) || (evidence && unproven.has(previous))) {
				draft.successors.set(previous, albumId);
				if (evidence) unproven.delete(previous);
				else unproven.add(previous);
			}
		}
		// The album the folder was stored as, whose files the read holds though it continues another (the
		// album its tag now gives, whose folder moved here): unless another read continues it, it goes to this
		// one too, lacking a match of its own. A media server's container may hold another album now, the one
		// it held being placed in another container.
		const alsoContinued =
			former &&
			!onMediaServer(read) &&
			former.albumId !== claim?.albumId &&
			claims.some((other) => other.read === i && other.albumId === former.albumId) &&
			![...granted.values()].some((other) => other.albumId === former.albumId)
				? former
				: undefined;
		if (alsoContinued && !draft.successors.has(alsoContinued.albumId))
			draft.successors.set(alsoContinued.albumId, albumId);
		/** The album with the match of the albums the read continues besides it, lacking one of its own. */
		const withMatches = (album: AlbumRecord, others: (AlbumRecord | undefined)[]) =>
			others.reduce<AlbumRecord>(
				(into, other) => (other ? { ...into, ...carriedInto(other, into, read.album) } : into),
				album
			);

		if (claim?.albumId !== albumId) takeRenamedDisc(draft, state, read);
		// The gone folders its fast read took the place of (of an album over several folders renamed at once,
		// the other discs' too) go before the read's tracks are weighed, as they hold no copy of them.
		const stored = draft.album(albumId);
		if (stored?.sourceIds.includes(read.sourceId) && storedFast(state.folders.get(read.sourceId)))
			dropReplaced(draft, state, read, stored);
		let current = draft.album(albumId);
		if (current?.sourceIds.length && predecessor && predecessor.albumId !== albumId && evidence) {
			current = joinedFrom(current, predecessor, resolving);
			draft.put(current);
		}
		const write = (primary?: string): ReadOutcome => {
			const base = current && current.sourceIds.length > 0 ? current : undefined;
			// An album of the read's own id, holding its folder, is the album read again.
			const from = predecessor ?? base;
			const kept = from && evidence ? carried(from, read.album, resolving) : {};
			const dropped = dropReplaced(draft, state, read, base);
			const sourceIds = base ? base.sourceIds.filter((id) => !dropped.includes(id)) : [read.sourceId];
			const album = withSources(
				withMatches(
					{
						...read.album,
						...kept,
						createdAt: kept.createdAt ?? base?.createdAt ?? read.album.createdAt,
						libraryIds: base?.libraryIds ?? read.album.libraryIds
					},
					[alsoContinued]
				),
				sourceIds,
				primary ?? base?.sourceId ?? read.sourceId
			);
			draft.put(album);
			draft.putTracks(albumId, read);
			// The primary folder's whole read leaves the album only tracks of folders it holds.
			const tracks = draft.tracksOf(albumId);
			for (const [trackId, track] of tracks) if (!sourceIds.includes(track.sourceId)) tracks.delete(trackId);
			return { kind: 'write', album };
		};
		const writePart = (album: AlbumRecord): ReadOutcome => {
			draft.put(album);
			draft.putTracks(albumId, read);
			return { kind: 'write', album };
		};
		if (!current || current.sourceIds.length === 0) return write();
		// An album left without tracks of its folders takes them from the whole read of a folder it keeps or
		// joins, its primary now.
		if (!read.fast && !holdsOwnTracks(current, draft)) {
			if (!current.sourceIds.includes(read.sourceId))
				current = withSources(current, [...current.sourceIds, read.sourceId]);
			return write(read.sourceId);
		}
		const joined = withMatches(current, [
			predecessor && predecessor.albumId !== albumId && evidence ? predecessor : undefined,
			alsoContinued
		]);
		const others = [...draft.tracksOf(albumId).values()].filter((track) => track.sourceId !== read.sourceId);
		// A copy of tracks the album holds (another encoding) joins it; the tracks stay those read first. The
		// album's tracks are its primary folder's: of another library, only a folder of discs the album holds
		// no track of (its other disc) adds its tracks, as a match may have titled the stored tracks anew.
		const elsewhere = libraryOf(current.sourceId) !== read.libraryId;
		const copy = sharesTracks(read.tracks, others) || (elsewhere && !onOtherDiscs(read.tracks, others));
		if (!current.sourceIds.includes(read.sourceId)) {
			const joining = withSources(joined, [...current.sourceIds, read.sourceId]);
			if (!copy) return writePart(joining);
			draft.put(joining);
			const here = current.libraryIds?.includes(read.libraryId);
			return { kind: 'duplicate', before: current, ...(here && { duplicateType: 'folder' }) };
		}
		if (current.sourceId === read.sourceId) return write();
		if (copy) return { kind: 'duplicate', before: current, ...(!elsewhere && { duplicateType: 'folder' }) };
		return writePart(current);
	});
	draft.placeReleased(options.unread ?? []);
	return finish(reads, outcomes, draft, state, options);
}

/**
 * The stored reads of media servers' containers whose records are titled as another album than the one
 * read: listed before the server numbered its containers anew ("Reset library" reads the folders as last
 * listed), the record keeps another album's title, which a later listing may give the container again once
 * that album is back in it. Titled as the album read, such a listing tells the container changed.
 */
function retitled(reads: PlanRead[], outcomes: ReadOutcome[], state: PlanState): Map<string, string> {
	return new Map(
		reads.flatMap((read, i): [string, string][] => {
			const { title } = read.album;
			const stored = outcomes[i].kind !== 'deferred' && onMediaServer(read);
			if (!stored || typeof title !== 'string' || !title) return [];
			return sameTitle(title, state.folders.get(read.sourceId)?.title) ? [] : [[read.sourceId, title]];
		})
	);
}

function finish(
	reads: PlanRead[],
	outcomes: ReadOutcome[],
	draft: Draft,
	state: PlanState,
	options: PlanOptions
): Plan {
	const removedAlbums = new Map<string, string | undefined>();
	const handedOn = new Map<string, string>();
	const orphans: string[] = [];
	const passedOn: TrackRecord[] = [];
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
		const successor = draft.successors.get(albumId);
		const onlyGone = album.sourceIds.every((id) => isGone(state.folders.get(id)));
		if (draft.keptGone.has(albumId) && onlyGone && successor) handedOn.set(albumId, successor);
		let held = [...draft.tracksOf(albumId).values()];
		// An album left with folders but no tracks of them is read again from them by the next ingest; till
		// one of them is read, it keeps the tracks it had (a copy left that cannot be read now).
		if (!holdsOwnTracks(album, draft)) {
			if (held.length === 0) {
				held = state.tracks.get(albumId) ?? [];
				if (draft.successors.has(albumId)) passedOn.push(...held);
			}
			for (const id of album.sourceIds) draft.pendingFolders.add(id);
		}
		tracks.set(albumId, held);
		const duration = held.reduce((sum, track) => sum + (track.duration || 0), 0);
		albums.push({ ...album, tracks: held.length, duration });
	}
	// A row stays where a track of the same folder takes its id; one of a folder left, whose id a track of
	// another folder now has (a disc moved and retagged to another release: its tracks' tags give the same
	// ids), goes.
	const kept = new Set([...tracks.values()].flat().map(trackKey));
	const dropped = new Set(draft.removedTracks);
	const removedTracks = [
		...draft.removedTracks,
		...[...tracks.keys()].flatMap((albumId) =>
			(state.tracks.get(albumId) ?? []).filter((track) => !kept.has(trackKey(track)) && !dropped.has(track))
		)
	];
	return {
		outcomes,
		albums,
		removedAlbums,
		successors: draft.successors,
		handedOn,
		orphans,
		removedTracks,
		passedOn,
		tracks,
		removedFolders: [...draft.removedFolders],
		pendingFolders: [...draft.pendingFolders],
		movedFolders: draft.movedFolders,
		retitledFolders: retitled(reads, outcomes, state)
	};
}
