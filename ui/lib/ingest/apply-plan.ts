// Writing a store's plan, inside the caller's one transaction over `planTables`: the tracks it removes,
// the reads' albums, artists and tracks, every album it changes as it leaves it, the folders' statuses and
// records, the lyrics read, and what the user made of the albums and tracks that give way to others.
import { writeAlbumsInTransaction, type AlbumWriteResult } from '$lib/db/albums';
import { db, distinct } from '$lib/db/database';
import { sameRow } from '$lib/db/same-row';
import { saveLyricsListInTransaction } from '$lib/db/lyrics';
import { FolderSyncStatus, type AlbumRecord, type TrackRecord } from '$lib/db/records';
import { removeFolderRecords, setFolderStatusesInTransaction, type FolderStatusChange } from './folder-store';
import type { Plan, PlanRead } from './store-plan';
import { fileName } from './sameness';
import { settleTrackIds } from './track-ids';
import { forgetDanglingUserData, passOnUserData, userDataTables, type Succession } from './user-data';

export const planTables = ['albums', 'artists', 'tracks', 'logs', 'folders', ...userDataTables] as const;

export interface AppliedRead extends PlanRead {
	lyrics: { trackId: string; content: string; language?: string }[];
}

const discOf = (track: TrackRecord) => track.disk?.no ?? 1;
const position = (track: TrackRecord) => `${discOf(track)}|${track.track?.no ?? 0}`;

/**
 * Each removed track and the track of the album it went to that is the same file, or at the same place,
 * under the id that track is written with.
 */
function trackSuccession(reads: PlanRead[], plan: Plan, writtenIds: Map<TrackRecord, string>): Succession {
	const succession: Succession = new Map();
	// An orphan's tracks come back with its later read, under the same ids when it is the same album; so do
	// the tracks a fast read leaves out of its album, with its whole read.
	const waiting = new Set(plan.orphans);
	const fast = new Set(
		reads.flatMap((read, i) => {
			const outcome = plan.outcomes[i];
			return read.fast && outcome.kind === 'write' ? [outcome.album.albumId] : [];
		})
	);
	const rewritten = new Set(writtenIds.values());
	for (const track of plan.removedTracks.filter((t) => !waiting.has(t.albumId))) {
		const albumId = plan.removedAlbums.has(track.albumId)
			? plan.removedAlbums.get(track.albumId)
			: track.albumId;
		// An album that keeps other folders may still have been continued from this one's files elsewhere.
		const continued = plan.successors.get(track.albumId);
		// A track the plan keeps may take a removed one's id: the same tags in another folder.
		const candidates = [albumId, continued !== albumId && continued].flatMap((id) =>
			id ? (plan.tracks.get(id) ?? []) : []
		);
		const next = sameTrack(track, candidates);
		// A track written again under its id from another folder (its own, renamed) keeps what the user made
		// of it; one whose file went on under another id passes it there, though a new folder tagged as its
		// album was took the id.
		if (!next && (rewritten.has(track.trackId) || (albumId && fast.has(albumId)))) continue;
		const nextId = next && (writtenIds.get(next) ?? next.trackId);
		// Written again under its own id, the track keeps what the user made of it where it is.
		if (nextId !== track.trackId) succession.set(track.trackId, nextId);
	}
	for (const track of plan.passedOn) {
		const next = sameTrack(track, plan.tracks.get(plan.successors.get(track.albumId)!) ?? []);
		if (next) succession.set(track.trackId, writtenIds.get(next) ?? next.trackId);
	}
	return succession;
}

/** The track of `candidates` that is the same file as `track`, or else at the same place. */
function sameTrack(track: TrackRecord, candidates: TrackRecord[]): TrackRecord | undefined {
	// A media server's item names are its own numbers, which tell nothing of the file; another disc's
	// folder names its files as this one's ("01.flac").
	const byName =
		track.sourceType === 'dlna'
			? undefined
			: candidates.find((t) => discOf(t) === discOf(track) && fileName(t) === fileName(track));
	return byName ?? candidates.find((t) => position(t) === position(track));
}

function folderChanges(reads: PlanRead[], plan: Plan): FolderStatusChange[] {
	const changes = reads.flatMap((read, i): FolderStatusChange[] => {
		const outcome = plan.outcomes[i];
		if (outcome.kind === 'deferred') return [];
		const partial = outcome.kind === 'write' && read.fast;
		return [
			{
				sourceId: read.sourceId,
				status: partial ? FolderSyncStatus.QUICK : FolderSyncStatus.COMPLETE,
				albumId: read.album.albumId,
				...(partial && { listedFiles: read.listed }),
				...(plan.retitledFolders.has(read.sourceId) && { title: plan.retitledFolders.get(read.sourceId) })
			}
		];
	});
	const read = new Set(changes.map((change) => change.sourceId));
	const pending = plan.pendingFolders.filter((sourceId) => !read.has(sourceId));
	const moved = [...plan.movedFolders].map(([sourceId, albumId]) => ({
		sourceId,
		status: FolderSyncStatus.PENDING,
		albumId
	}));
	return [
		...changes,
		...pending.map((sourceId) => ({ sourceId, status: FolderSyncStatus.PENDING })),
		...moved
	];
}

export interface AppliedWrite {
	result: AlbumWriteResult;
	/** The read's tracks under the ids they are written with. */
	tracks: TrackRecord[];
}

/**
 * The stored albums the writes go over: those the plan's state read, as it read them (nothing the store
 * writes comes before), and the others read now.
 */
async function albumsBefore(
	writes: { album: AlbumRecord }[],
	known: Map<string, AlbumRecord | undefined>
): Promise<(AlbumRecord | undefined)[]> {
	const ids = writes.map(({ album }) => album.albumId);
	const unknown = distinct(ids.filter((id) => !known.has(id)));
	const read = new Map((await db.albums.bulkGet(unknown)).map((album, i) => [unknown[i], album]));
	return ids.map((id) => (known.has(id) ? known.get(id) : read.get(id)));
}

/** What the plan's state read of the albums in the store's transaction, as stored then. */
export interface ReadAlbums {
	stored: Map<string, AlbumRecord | undefined>;
	/** The stored tracks of the albums read, by album. */
	tracks: Map<string, TrackRecord[]>;
}

/** The albums' stored tracks once the plan's removed ones are gone. */
function tracksLeft(tracks: Map<string, TrackRecord[]>, removed: TrackRecord[]): Map<string, TrackRecord[]> {
	const gone = new Set(removed.map((track) => track.trackId));
	return new Map(
		[...tracks].map(([albumId, held]) => [albumId, held.filter((track) => !gone.has(track.trackId))])
	);
}

/**
 * Hands back what each read the plan writes wrote, in the reads' order. The albums the plan's state read,
 * in this transaction, the writes need not read again.
 */
export async function applyPlan(
	reads: AppliedRead[],
	plan: Plan,
	read: ReadAlbums = { stored: new Map(), tracks: new Map() }
): Promise<AppliedWrite[]> {
	if (plan.removedTracks.length > 0) await db.tracks.bulkDelete(plan.removedTracks.map((t) => t.trackId));
	const planned = reads.flatMap((read, i) => {
		const outcome = plan.outcomes[i];
		return outcome.kind === 'write'
			? [{ album: outcome.album, tracks: read.tracks, artists: read.artists, lyrics: read.lyrics }]
			: [];
	});
	// Once the tracks the plan removes are gone, so that they hold none of the ids; and over the albums as
	// the plan leaves them: a row of an album it removes, kept for a track of its folder to take its id (the
	// folder retagged to another album, its tracks' tags alike), is that track's to rewrite.
	const held = tracksLeft(read.tracks, plan.removedTracks);
	const left = new Map([
		...read.stored,
		...plan.albums.map((album) => [album.albumId, album] as const),
		...[...plan.removedAlbums.keys()].map((albumId) => [albumId, undefined] as const)
	]);
	const writes = await settleTrackIds(planned, held, left);
	const writtenIds = new Map(
		planned.flatMap(({ tracks }, g) =>
			tracks.map((track, k) => [track, writes[g].tracks[k].trackId] as const)
		)
	);
	const succession = trackSuccession(reads, plan, writtenIds);
	// The one place where the tracks of stored reads are written; their albums, as the plan leaves them, follow.
	const written = await writeAlbumsInTransaction(
		writes.map(({ lyrics: _, ...write }) => write),
		await albumsBefore(writes, read.stored),
		held,
		{ putAlbums: false }
	);
	// An album the plan leaves as it was read is not put again, as when a folder reads as it did.
	const changed = plan.albums.filter((album) => !sameRow(read.stored.get(album.albumId), album));
	if (changed.length > 0) await db.albums.bulkPut(changed);
	const moved = [...plan.movedFolders.values()].flatMap((albumId) => plan.tracks.get(albumId) ?? []);
	if (moved.length > 0) await db.tracks.bulkPut(moved);
	if (plan.removedAlbums.size > 0) await db.albums.bulkDelete([...plan.removedAlbums.keys()]);
	await removeFolderRecords(plan.removedFolders);
	await setFolderStatusesInTransaction(folderChanges(reads, plan));
	const leaving = new Map([...plan.removedAlbums, ...plan.handedOn]);
	const continued = new Map([...plan.successors].filter(([albumId]) => !leaving.has(albumId)));
	await passOnUserData({ albums: leaving, tracks: succession, continued });
	// After what the user made has moved: the lyrics a read found win over those moved onto its track, and
	// stay on a track whose id a track that went on elsewhere had.
	const lyrics = writes.flatMap((write) => write.lyrics);
	if (lyrics.length > 0) await saveLyricsListInTransaction(lyrics);
	return written.map((result, g) => ({ result, tracks: writes[g].tracks }));
}

const emptyPlan = (): Plan => ({
	outcomes: [],
	albums: [],
	removedAlbums: new Map(),
	successors: new Map(),
	handedOn: new Map(),
	orphans: [],
	removedTracks: [],
	passedOn: [],
	tracks: new Map(),
	removedFolders: [],
	pendingFolders: [],
	movedFolders: new Map(),
	retitledFolders: new Map()
});

/**
 * A change no read brings: the album as `change` leaves it (or gone, with its tracks and what the user made
 * of them, when it gives none), and the records of its folders gone from their source; in one transaction
 * of its own, on the album as it is stored then.
 */
export function applyAlbumChange(
	albumId: string,
	change: ((album: AlbumRecord) => AlbumRecord) | undefined,
	removedFolders: string[]
): Promise<void> {
	return db.transaction('rw', [...planTables], async () => {
		const album = await db.albums.get(albumId);
		const plan = { ...emptyPlan(), removedFolders };
		if (album && change) plan.albums.push(change(album));
		else if (album) {
			plan.removedAlbums.set(albumId, undefined);
			plan.removedTracks = await db.tracks.where('albumId').equals(albumId).toArray();
			plan.tracks.set(albumId, []);
		}
		await applyPlan([], plan);
	});
}

/**
 * At the end of a pass, the orphans no later read continued are gone, with what the user made of them and
 * of their tracks.
 */
export async function removeOrphans(): Promise<number> {
	const removed = await db.transaction('rw', db.albums, async () => {
		const orphans = db.albums.where('sourceIds').equals([]);
		const count = await orphans.count();
		if (count > 0) await orphans.delete();
		return count;
	});
	if (removed > 0) await forgetDanglingUserData();
	return removed;
}
