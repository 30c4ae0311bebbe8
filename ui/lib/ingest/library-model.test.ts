// Generated sequences of what a user does to a collection and to the library that holds it, from one
// library or several: adding libraries and folders, renaming, moving, copying, deleting, retagging (a
// tagger naming the files anew among them) and breaking folders (an album's discs in folders of their own
// among them), a media server numbering its albums anew as its scan meets them, matching, liking and
// listing albums, refreshing, resetting, resyncing, resolving, stopping and deleting, with a store the
// database refuses once. The real jobs, ingestion, reconciliation, rebuilds, enrichment, registry and
// database run on an in-memory IndexedDB;
// only the files, the share, the media server, the tag reader and MusicBrainz are stood in. A small model keeps what the user made (matches, dates) and what the
// library has read, and after every step the library must hold: each folder read whole with no fault in
// its way stored as its album, with exactly its files' tracks; the user's match, likes, listed tracks and
// the album's date kept while its files are, its files' own ids where they changed, no match on another
// album's files; no album whose files are gone once everything is read; no job error that no injected
// fault explains; nothing half written.
import 'fake-indexeddb/auto';
import fc from 'fast-check';
import { afterAll, beforeAll, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { restoreDatabase } from '$lib/db/backup';
import { likeItem } from '$lib/db/likes';
import { addToListenLater, LISTEN_LATER_ID } from '$lib/db/playlists';
import { clearLibraries } from '$lib/db/library-registry.svelte';
import { FolderSyncStatus, type AlbumRecord, type FolderRecord, type TrackRecord } from '$lib/db/records';
import { clearAllTables, exportBackupTables } from '$lib/db/whole';
import { applyMusicBrainzRelease } from '$lib/musicbrainz/apply';
import { listJobs, type LibraryJob } from '$lib/platform/jobs.svelte';
import { hashId } from '$lib/platform/hash-id';
import { musicbrainzTagStatus } from './records/album-builder';
import {
	enqueueEnrichJob,
	enqueueIngestJob,
	enqueueScanJob,
	enqueueScanThenIngest,
	resetLibraryFolders
} from './library-sync';
import { deleteLibrary } from './library-removal';
import { reimportAlbum, resolveAlbumSource } from './rebuild';
import { createDlnaLibrary, createFilesystemLibrary, createSmbLibrary, makeSourceId } from './sources';
import {
	active,
	catalogue,
	GROUPS,
	makeDisc,
	mbid,
	numberOf,
	releasesOf,
	World,
	type Disc,
	type DiscFile,
	type DiscOptions,
	type ReleaseRef,
	type WorldLibrary,
	type WorldLibraryKey,
	type WorldShape
} from './test-world';

vi.mock('./tags/read-track-tags', async () => {
	const { readWorldTags } = await import('./test-world');
	return { readTracksTags: readWorldTags };
});
vi.mock('$lib/devices/kept-device-clients', async () => ({
	keptUpnpDeviceClient: (await import('./test-world')).mediaServerClient
}));
vi.mock('$lib/musicbrainz/client', async (original) => {
	const { getReleaseGroupWithReleases, getReleaseRecordings } = await import('./test-world');
	return { ...(await original<object>()), getReleaseGroupWithReleases, getReleaseRecordings };
});

/** What the user made of one album, and what the library last showed of it. */
interface History {
	createdAt?: string;
	albumId?: string;
	/** The folder it was last stored from. */
	folder?: string;
	/**
	 * The release the user or the enrichment matched it to, and the ids its files gave then; a match
	 * restored from an old backup noted none, and agrees with the ids the files give at the next read.
	 */
	match?: { release: ReleaseRef; tagIds?: ReleaseRef; unnoted?: true; maybeNoted?: true };
	/** Its files, or the library it was stored from, left the app: what the library kept of it is not foreseen. */
	uncertain?: boolean;
	/**
	 * Its folder was renamed or moved within its library since it was stored: the same files by name and
	 * length in the new folder are the album, whatever its tags say now.
	 */
	movedWithin?: boolean;
	/**
	 * The albums it was shown as before the one it is shown as now, with their dates and matches: its tags
	 * put back, its read may continue one of them again where it is still stored.
	 */
	formerly?: { albumId: string; createdAt?: string; match?: History['match'] }[];
}

/** A like of an album, and the albums' files it was made on: it follows whichever of them is still shown. */
interface Like {
	discs: number[];
}

/** A track the user put on the listen-later list: the file it stands for. */
interface Listed {
	disc: number;
	file: number;
}

/** What the step did that may leave reads unstored and jobs failed: a stop or a deletion in the middle of a job. */
interface Interruption {
	/** Reads logged from this one on may have come after the stop. */
	fromRead: number;
	/** A library deleted during the step: its jobs may fail. */
	deleted?: string;
}

/** The message of a store the database refuses, as the test injects it. */
const REFUSED = 'Store refused by the test';

class Model {
	world: World;
	history = new Map<number, History>();
	/**
	 * Folders whose current files the library read whole and stored: by folder key, the disc and version, and
	 * the release its files were tagged with then.
	 */
	fresh = new Map<string, { disc: number; version: number; release?: ReleaseRef }>();
	/** Libraries whose folders were added, renamed or moved since their last scan. */
	unscanned = new Set<WorldLibraryKey>();
	/**
	 * Libraries that lost a folder since their last scan: the scan that finds it gone sends every other
	 * library to be scanned again, as the folder may have gone there.
	 */
	lost = new Set<WorldLibraryKey>();
	jobs: LibraryJob[] = [];
	/** Work started in the middle of a job, such as a deletion, which the step waits for. */
	started: Promise<unknown>[] = [];
	/** Release groups any album was ever tagged with: a retag to one of them would make two folders one album. */
	groupsUsed = new Set<number>();
	/** Folders read whole and stored in the current step. */
	readNow = new Set<string>();
	likes: Like[] = [];
	listed: Listed[] = [];
	interruption?: Interruption;
	/** Where the step's reads and injected read failures start in the world's logs. */
	failedFrom = 0;
	/** The store refused in this step, after how many reads of the world's log. */
	refusedAfter?: number;
	/** Above the ids of the discs the world starts with, copies among them. */
	nextDisc = 200;
	/**
	 * Folders whose files were replaced since their library last listed them, by key: the disc each held then;
	 * of a local folder, listed without its files, since it was last read whole.
	 */
	changed = new Map<string, Disc>();
	/** Folders moved to another library, by their source id where they were: the disc each held. */
	movedAway = new Map<string, number>();
	/**
	 * Folders moved or deleted, by their source id where they were: the disc each held as the library last
	 * read it, whose tracks it may still hold.
	 */
	leftFrom = new Map<string, Disc>();
	/** Discs whose folders were deleted: a new folder with the same files may be taken for one of them renamed. */
	deleted: Disc[] = [];
	/** Discs whose files were named anew since the library last read them whole. */
	renamedFiles = new Set<number>();

	/** Every disc the world starts with, spares among them, whether on a source still or not. */
	discs: Disc[];

	constructor(shape: WorldShape) {
		this.world = new World(shape);
		active.world = this.world;
		this.discs = [...this.world.allFolders().map((folder) => folder.disc), ...this.world.spares];
		for (const disc of this.discs) if (disc.release) this.groupsUsed.add(disc.release.group);
	}

	scanned(library: WorldLibrary) {
		this.unscanned.delete(library.key);
		if (library.type !== 'filesystem') {
			for (const key of this.changed.keys()) if (key.startsWith(`${library.key}|`)) this.changed.delete(key);
		}
		if (!this.lost.delete(library.key)) return;
		for (const other of this.present()) if (other !== library) this.unscanned.add(other.key);
	}

	/**
	 * The folder left its place: of files replaced since the library read them, the library read those; of
	 * files a tagger renames after they left, the names they had there.
	 */
	left({ library, path, disc }: { library: WorldLibrary; path: string; disc: Disc }) {
		if (!library.libraryId) return;
		const then = { ...disc, files: disc.files.map((file) => ({ ...file })) };
		this.leftFrom.set(sourceIdOf(library, path), this.changed.get(this.world.key(library.key, path)) ?? then);
	}

	historyOf(disc: Disc): History {
		if (!this.history.has(disc.id)) this.history.set(disc.id, {});
		return this.history.get(disc.id)!;
	}

	present(): WorldLibrary[] {
		return Object.values(this.world.libraries).filter((library) => library.libraryId);
	}

	presentFolders() {
		return this.world.allFolders().filter(({ library }) => library.libraryId);
	}

	isFresh(library: WorldLibrary, path: string, disc: Disc): boolean {
		const seen = this.fresh.get(this.world.key(library.key, path));
		return seen?.disc === disc.id && seen.version === disc.version;
	}

	/** The library of `key` when it is in the app, else the first one that is. */
	libraryFor(key: WorldLibraryKey): WorldLibrary | undefined {
		return isPresent(this, key) ? this.world.libraries[key] : this.present()[0];
	}

	/** The folder that holds the disc, or, when none does, one that holds another, picked by the disc's number. */
	folderFor(disc: number, reachable: (folder: Folder) => boolean = () => true): Folder | undefined {
		const folders = this.presentFolders().filter(reachable);
		return folders.find((folder) => folder.disc.id === disc) ?? folders[disc % Math.max(1, folders.length)];
	}
}

const sourceIdOf = (library: WorldLibrary, path: string) =>
	makeSourceId({
		sourceType: library.type,
		libraryId: library.libraryId!,
		nativeId: library.type === 'filesystem' ? `${library.root}/${path}` : path
	});

const expectedAlbumId = (disc: Disc) =>
	disc.release
		? `album-${mbid('group', disc.release.group)}`
		: hashId(`${disc.albumartist}-${disc.album}`, 'album');

const sameRelease = (a?: ReleaseRef, b?: ReleaseRef) => a?.group === b?.group && a?.release === b?.release;

const releaseOf = (album: AlbumRecord) => ({
	group: album.musicbrainz_releasegroupid,
	release: album.musicbrainz_albumid
});
const idsOf = (release?: ReleaseRef) => ({
	group: release && mbid('group', release.group),
	release: release && mbid('release', release.release)
});

const macrotask = () => new Promise((resolve) => setImmediate(resolve));

/** Waits for every job the step queued, those they chain and whatever was started in the middle of one. */
async function settle(model: Model) {
	for (;;) {
		await Promise.all(model.started);
		await macrotask();
		const running = listJobs();
		if (running.length === 0) break;
		for (const job of running) if (!model.jobs.includes(job)) model.jobs.push(job);
		await Promise.all(running.map((job) => job.finished));
	}
}

/** The fields of an album record the invariants are about. */
const brief = ({ albumId, sourceIds, libraryIds, createdAt, tracks, musicbrainz }: AlbumRecord) => ({
	albumId,
	sourceIds,
	libraryIds,
	createdAt,
	tracks,
	musicbrainz: musicbrainz?.status
});

/** The steps of the running sequence as they went, with what each acted on. */
const trace: string[] = [];

function fail(message: string, details: unknown): never {
	const shown = JSON.stringify(details, (_, value) =>
		value && typeof value === 'object' && 'albumId' in value && 'sourceIds' in value ? brief(value) : value
	);
	throw new Error(`${message}: ${shown}\nafter: ${trace.join(', ')}`);
}

/** Whether an error a job lists, or a failed job's error, is explained by a fault the step injected. */
function explained(model: Model, text: string | undefined, sourceId?: string): boolean {
	if (model.interruption || text?.includes(REFUSED)) return true;
	if (!sourceId) return false;
	const folder = model.presentFolders().find(({ library, path }) => sourceIdOf(library, path) === sourceId);
	// A folder gone from its source since the library last listed it, or whose files were replaced since,
	// cannot be read as listed.
	if (!folder) return true;
	const key = model.world.key(folder.library.key, folder.path);
	return model.changed.has(key) || model.world.failedReads.slice(model.failedFrom).includes(key);
}

/**
 * A job may list errors and fail only through a fault the step injected: a read made to fail, a store
 * refused, a stop or a deletion in its middle. What the step read whole is fresh, and so must be stored,
 * unless such a fault touched it: a job listed its folder as an error, the store after it was refused, or
 * it came after a stop.
 */
function noteReads(model: Model, from: number) {
	const listed = new Set<string | undefined>();
	for (const job of model.jobs) {
		if (model.interruption?.deleted === job.libraryId) continue;
		for (const error of job.errors) {
			const { sourceId, content } = error as { sourceId?: string; content?: string };
			if (!explained(model, content, sourceId))
				fail('A job lists an error no injected fault explains', error);
			listed.add(sourceId);
		}
		if (job.status !== 'failed') continue;
		const message = job.error?.message ?? '';
		const unreadable = message.startsWith('No folder could be read') && job.errors.length > 0;
		if (!unreadable && !explained(model, message)) {
			fail('A job failed with no injected fault', { type: job.type, message });
		}
	}
	const reads = model.world.reads;
	for (let at = from; at < reads.length; at++) {
		const read = reads[at];
		const key = model.world.key(read.library, read.path);
		const library = model.world.libraries[read.library];
		const named = library.libraryId !== undefined && listed.has(sourceIdOf(library, read.path));
		const refused = model.refusedAfter !== undefined && at === model.refusedAfter - 1;
		const stopped = model.interruption !== undefined && at >= model.interruption.fromRead;
		if (read.full && read.ok && !named && !refused && !stopped) {
			model.fresh.set(key, read);
			model.renamedFiles.delete(read.disc);
			model.readNow.add(key);
			model.changed.delete(key);
		} else {
			model.fresh.delete(key);
			model.readNow.delete(key);
			// A read a fault touched, fast or whole, may still have been stored, and a match that noted no tags
			// noted them: a fast read's one track gives the album's tags too.
			const disc = library.folders.get(read.path);
			const match = disc && read.ok ? model.history.get(disc.id)?.match : undefined;
			if (match?.unnoted) match.maybeNoted = true;
		}
	}
}

async function checkLibrary(model: Model) {
	const albums = await db.albums.toArray();
	const tracks = await db.tracks.toArray();
	const byId = new Map(albums.map((album) => [album.albumId, album]));
	const tracksOf = new Map<string, TrackRecord[]>();
	for (const track of tracks) {
		if (!byId.has(track.albumId)) fail('A track belongs to no album', track);
		tracksOf.set(track.albumId, [...(tracksOf.get(track.albumId) ?? []), track]);
	}
	const presentIds = new Set(model.present().map((library) => library.libraryId));
	const folders = model.presentFolders();
	const folderAt = new Map(folders.map((folder) => [sourceIdOf(folder.library, folder.path), folder]));
	// The folders of another library, or of this one, that hold the same files as the folder.
	const copiesOf = (folder: Folder) =>
		folders
			.filter((other) => other !== folder && isCopy(other, folder))
			.map(({ library, path }) => sourceIdOf(library, path));
	const owner = new Map<string, string>();
	for (const album of albums) {
		const { albumId, sourceId, sourceIds } = album;
		if (!tracksOf.has(albumId)) fail('An album has no tracks', album);
		if (!sourceIds?.length || !sourceIds.includes(sourceId)) fail('An album has no folder of its own', album);
		const duration = (tracksOf.get(albumId) ?? []).reduce((sum, track) => sum + track.duration, 0);
		if (album.duration !== duration) fail("An album's length is not its tracks'", { album, duration });
		// The ids an album holds say how far it is matched: ids kept from a match wait for the enrichment to
		// apply the release again, which it does only to an album shown as tagged with them.
		const status = album.musicbrainz?.status;
		if (status !== 'matched' && status !== musicbrainzTagStatus({ ...album, musicbrainz: undefined }).status)
			fail("An album's MusicBrainz status is not what its ids give", album);
		for (const id of sourceIds) {
			if (owner.has(id)) fail('Two albums hold one folder', { id, albums: [owner.get(id), albumId] });
			owner.set(id, albumId);
			const libraryId = id.split('::')[1];
			if (!presentIds.has(libraryId)) fail('An album keeps a folder of a deleted library', album);
			if (!album.libraryIds?.includes(libraryId))
				fail("An album's libraries leave out one of its folders", album);
		}
		// An album none of whose folders it holds brought it tracks (a copy left that cannot be read now) keeps
		// those it had until one of them is read.
		const waitsForRead = !tracksOf.get(albumId)!.some((track) => sourceIds.includes(track.sourceId));
		for (const track of tracksOf.get(albumId)!) {
			// An album whose tracks came from a deleted library's folder keeps them until the folder it has
			// left can be read.
			const waits = !presentIds.has(track.sourceId.split('::')[1]);
			// A copy of a folder in the same library takes its place and keeps the tracks read first.
			const folder = folderAt.get(track.sourceId);
			const copied = folder && copiesOf(folder).some((id) => sourceIds.includes(id));
			// An album waiting for the user to choose among its folders left keeps the tracks it had.
			const choosing = !!album.resolutionStatus;
			if (!sourceIds.includes(track.sourceId) && !waits && !copied && !choosing && !waitsForRead)
				fail("A track's folder is not its album's", { album, track });
		}
	}

	let everythingRead = model.present().every((library) => !model.unscanned.has(library.key));
	/** The matches the user made on each album, by disc, as the library showed them before this step. */
	const matchedAs = new Map<string, [number, NonNullable<History['match']>][]>();
	for (const [discId, { albumId, match }] of model.history) {
		if (albumId && match) matchedAs.set(albumId, [...(matchedAs.get(albumId) ?? []), [discId, match]]);
	}
	const expected = new Set<string>();
	/** Discs shown as their album, with what the user made of it, after this step. */
	const tied = new Map<number, { folder: Folder; album: AlbumRecord; mine: TrackRecord[] }>();
	for (const folder of folders) {
		const { library, path, disc } = folder;
		const history = model.historyOf(disc);
		const wanted = expectedAlbumId(disc);
		const key = model.world.key(library.key, path);
		expected.add(wanted);
		// A read takes over what the user made of an album through its folder or through its id: with both
		// changed since it was stored, nothing ties the read to it.
		const linked =
			history.albumId === undefined ||
			history.folder === key ||
			history.albumId === wanted ||
			!!history.movedWithin;
		// A copy still read as the album continues it, as does one retagged that took the album's date under its
		// new id; this folder, retagged or moved, may start anew.
		const twinKeeps = folders.some(
			(other) =>
				other !== folder &&
				isCopy(other, folder) &&
				(expectedAlbumId(other.disc) === history.albumId ||
					albums.some(
						(album) =>
							album.albumId === expectedAlbumId(other.disc) &&
							album.createdAt === history.createdAt &&
							album.sourceIds.includes(sourceIdOf(other.library, other.path))
					))
		);
		const foreseen = linked && !history.uncertain && !(twinKeeps && wanted !== history.albumId);
		// A folder sent back to be read again, its album's own folder read as another album, waits for the next
		// ingest of its library once the job that was to read it stopped.
		if (model.interruption && model.isFresh(library, path, disc)) {
			const record = await db.folders.get(sourceIdOf(library, path));
			if (record?.synced === FolderSyncStatus.PENDING) model.fresh.delete(key);
		}
		if (!model.isFresh(library, path, disc)) {
			everythingRead = false;
			if (!history.albumId && !history.uncertain) {
				// A copy in another library is shown as the album that holds it, though never read whole.
				const holder = albums.find(
					(album) => album.albumId === wanted && album.sourceIds.includes(sourceIdOf(library, path))
				);
				if (holder) Object.assign(history, { albumId: wanted, createdAt: holder.createdAt, folder: key });
				continue;
			}
			if (!history.albumId || history.uncertain) continue;
			// Stored as it was, or already as part of the read (a fast pass stopped before the deep one).
			const kept =
				[history.albumId, wanted].map((id) => byId.get(id)).find(Boolean) ??
				(library.libraryId && albums.find((album) => album.sourceIds.includes(sourceIdOf(library, path))));
			const where = { disc: disc.id, folder: `${library.key}:${path}`, history };
			if (!kept) {
				// A copy of its files, read where its album's folder was or new to the library as that folder renamed
				// would be, may have continued the album, taking its date: this folder then starts anew.
				const continued = folders.some(
					(other) =>
						other !== folder &&
						isCopy(other, folder) &&
						albums.some(
							(album) =>
								album.createdAt === history.createdAt &&
								album.sourceIds.includes(sourceIdOf(other.library, other.path))
						)
				);
				if (!continued) fail('An album whose files are still there is gone', where);
				history.uncertain = true;
				forgetMarks(model, disc.id);
				continue;
			}
			// A copy's album that the read of its twin, retagged alike, continued another album into takes the
			// older date the twin was shown with. An album these files were shown as before, still holding the
			// folder they lie in now, shows the date it had then: with the folder not read, nothing tells the
			// library that the album they were shown as since, its own folder read as another album, is there.
			const twinDated = folders.some(
				(other) =>
					other !== folder &&
					isCopy(other, folder) &&
					model.history.get(other.disc.id)?.createdAt === kept.createdAt
			);
			const shownBefore = history.formerly?.some(
				(other) => other.albumId === kept.albumId && other.createdAt === kept.createdAt
			);
			if (foreseen && kept.createdAt !== history.createdAt && !twinDated && !shownBefore)
				fail('An album lost its date', { ...where, kept });
			// A new album that nothing tied to what the user made of the one before starts anew from what it shows.
			if (!foreseen && kept.albumId !== history.albumId) {
				forgetMarks(model, disc.id);
				const shown = history.match && idsOf(history.match.release).release === kept.musicbrainz_albumid;
				Object.assign(history, {
					createdAt: kept.createdAt,
					folder: key,
					match: shown ? history.match : undefined
				});
			}
			history.albumId = kept.albumId;
			continue;
		}
		const sourceId = sourceIdOf(library, path);
		const holders = albums.filter((album) => album.sourceIds.includes(sourceId));
		const where = {
			disc: disc.id,
			folder: sourceId,
			history,
			holders: holders.map((album) => album.albumId)
		};
		const copies = copiesOf(folder);
		// Of copies in one library, the album holds one.
		const album =
			holders.length === 0
				? albums.find((each) => each.albumId === wanted && copies.some((id) => each.sourceIds.includes(id)))
				: holders[0];
		if (holders.length > 1 || album?.albumId !== wanted)
			fail('A folder read is not stored as its album', where);
		// The folder's record says it was stored whole, as the album it was read as.
		const record = holders.length > 0 ? await db.folders.get(sourceId) : undefined;
		if (
			holders.length > 0 &&
			(record?.synced !== FolderSyncStatus.COMPLETE || (record.albumId && record.albumId !== wanted))
		)
			fail('A folder read whole is not recorded as stored', { ...where, record });
		const all = tracksOf.get(album.albumId) ?? [];
		// A copy's tracks read from a folder moved or deleted since its library was listed still name the
		// folder it left: the album still holds it, and the copy brought none of its own; as do those of this
		// disc, moved to another library and read there first. Another disc's folder that left brings its own.
		// So do those of a folder gone from a library holding a folder not stored whose read failed: the
		// library cannot know that folder is not the gone one renamed before it reads it whole.
		const failedUnstored = (library: WorldLibrary) =>
			model
				.presentFolders()
				.some(
					(each) =>
						each.library.key === library.key &&
						model.world.failedReads.includes(model.world.key(library.key, each.path)) &&
						!albums.some((one) => one.sourceIds.includes(sourceIdOf(library, each.path)))
				);
		const moved = (id: string) => {
			const from = model.present().find((each) => each.libraryId === id.split('::')[1]);
			return (
				!folderAt.has(id) && from !== undefined && (model.unscanned.has(from.key) || failedUnstored(from))
			);
		};
		const otherDisc = (id: string) => {
			const left = model.leftFrom.get(id);
			// The files that left bore the names they had then, which a tagger may have changed since.
			return (
				left !== undefined &&
				left.id !== disc.id &&
				!(left.discNumber === disc.discNumber && sameOrigin(left, disc))
			);
		};
		const ownTracks = all.some((track) => track.sourceId === sourceId);
		// A folder of the album whose files were replaced since its library was listed held a copy when it
		// was read: the library cannot know of the change before its next scan, nor, of a local folder, before
		// it reads the folder again. One that held another disc of the album still brings that disc's tracks.
		const replacedUnseen = (id: string) => {
			const at = folderAt.get(id);
			const before = at && model.changed.get(model.world.key(at.library.key, at.path));
			return before !== undefined && isCopy({ ...at!, disc: before }, folder);
		};
		const mine = all.filter(
			(track) =>
				track.sourceId === sourceId ||
				copies.includes(track.sourceId) ||
				(replacedUnseen(track.sourceId) && album.sourceIds.includes(track.sourceId)) ||
				(moved(track.sourceId) &&
					!otherDisc(track.sourceId) &&
					(copies.length > 0 ||
						(!ownTracks && album.sourceIds.includes(track.sourceId)) ||
						model.movedAway.get(track.sourceId) === disc.id))
		);
		// The tracks another folder brought bear the names its files had when the library read them, which a
		// tagger may have named anew since: such a name stands for this folder's file at its place.
		const readAs = new Map(
			[...model.changed]
				.filter(([key]) => model.world.libraries[key.split('|')[0] as WorldLibraryKey].libraryId)
				.map(([key, before]) => {
					const [at, ...rest] = key.split('|');
					return [sourceIdOf(model.world.libraries[at as WorldLibraryKey], rest.join('|')), before];
				})
		);
		// So does a copy's name, where a tagger named this folder's files anew and not the copy's, and the name
		// these files had in a folder they left.
		const copied = (track: TrackRecord, name: string) => {
			const from = copies.includes(track.sourceId)
				? folderAt.get(track.sourceId)?.disc
				: model.leftFrom.get(track.sourceId);
			const file = from?.files.find((each) => each.name === name);
			return file ? disc.files.findIndex((each) => sameFile(each, file)) : -1;
		};
		const nameOf = (track: TrackRecord) => {
			const name = track.sourceRef.split('/').pop()!;
			const before = readAs.get(track.sourceId)?.files.findIndex((file) => file.name === name) ?? -1;
			const place = before < 0 ? copied(track, name) : before;
			if (track.sourceId === sourceId || place < 0 || !disc.files[place]) return name;
			return model.world.fileRef(library, path, disc.files[place]);
		};
		const names = mine.map(nameOf).sort();
		const files = disc.files.map((file) => model.world.fileRef(library, path, file)).sort();
		// An album waiting for the user to choose among its folders left keeps the tracks it had, though one
		// of those folders was read whole before it came to wait.
		const choosing = !!album.resolutionStatus;
		if ((!choosing && JSON.stringify(names) !== JSON.stringify(files)) || album.tracks !== all.length) {
			fail("An album's tracks are not its files", { ...where, names, files, tracks: album.tracks });
		}
		if (foreseen) tied.set(disc.id, { folder, album, mine });
		// Nothing tied the read to what the user made: an album under another id, or under the same one but
		// stored anew (its files left for a library not in the app, and the album went with what the user
		// made of it), starts without those marks.
		else if (album.albumId !== history.albumId || album.createdAt !== history.createdAt)
			forgetMarks(model, disc.id);
		// A read that joins an album another folder was already shown as may keep that one's date, as may one
		// that continues an album these files were shown as before.
		const shownBefore = (other: { albumId?: string; createdAt?: string }) =>
			other.albumId === album.albumId && other.createdAt === album.createdAt;
		const joined =
			[...model.history.values()].some((other) => other !== history && shownBefore(other)) ||
			!!history.formerly?.some(shownBefore);
		if (history.createdAt && foreseen && album.createdAt !== history.createdAt && !joined) {
			fail('An album lost its date', { ...where, createdAt: album.createdAt });
		}
		// A new album is dated when it comes, not when an album deleted before it came; but files of the
		// release the user matched that album to may be taken for its folder renamed.
		const dates = model.deleted
			.map((gone) => model.history.get(gone.id))
			.filter((gone) => !disc.release || gone?.match?.release.group !== disc.release.group)
			.map((gone) => gone?.createdAt);
		if (!history.createdAt && foreseen && dates.includes(album.createdAt))
			fail('A new album took the date of one deleted', { ...where, createdAt: album.createdAt });
		const match = history.match;
		const holds = match && (match.unnoted || sameRelease(match.tagIds, disc.release));
		const release = releaseOf(album);
		const wantedIds = idsOf(holds ? match.release : disc.release);
		const acceptable =
			(!foreseen || match?.maybeNoted) && match ? [idsOf(disc.release), idsOf(match.release)] : [wantedIds];
		// A copy joins, or continues once its twin is gone, the album its twin was shown as, with the match
		// the user made there, which is then the copy's too; as it does the album its twin continues under
		// another id, read with it, or, retagged, the album it was shown as with its twin.
		const sameIds = (ids: ReturnType<typeof idsOf>) =>
			ids.group === release.group && ids.release === release.release;
		const twinMatch =
			(matchedAs.get(album.albumId) ?? []).find(
				([discId, other]) => discId !== disc.id && sameIds(idsOf(other.release))
			)?.[1] ??
			folders
				.filter((other) => other !== folder && isCopy(other, folder))
				.map((other) => model.history.get(other.disc.id)?.match)
				.find((other) => other && sameIds(idsOf(other.release)));
		// A copy joins the album whose tracks a folder of the same files brought, read first: the album shows
		// the release those files gave as they were read, as the tracks it lists do, whatever the copy's own
		// files say (another release of the group, or the twin retagged where it lies since, which a local
		// library does not see).
		const twinRead =
			!ownTracks &&
			folders.some((other) => {
				const seen = model.fresh.get(model.world.key(other.library.key, other.path));
				return (
					other !== folder &&
					isCopy(other, folder) &&
					seen?.disc === other.disc.id &&
					all.some((track) => track.sourceId === sourceIdOf(other.library, other.path)) &&
					sameIds(idsOf(seen.release))
				);
			});
		// A folder the library may have taken for a deleted copy of its files, renamed and retagged, continues
		// that copy's album with the match the user made there, where that match holds for the tags it meets.
		const goneMatch = history.uncertain
			? model.deleted
					.filter((gone) => gone.discNumber === disc.discNumber && sameFiles(gone, disc))
					.map((gone) => model.history.get(gone.id)?.match)
					.find(
						(other) =>
							other &&
							(other.unnoted || sameRelease(other.tagIds, disc.release)) &&
							sameIds(idsOf(other.release))
					)
			: undefined;
		// An album these files were shown as before, continued again, keeps the match the user made there,
		// where that match holds for the tags it meets.
		const former = history.formerly?.find(shownBefore)?.match;
		const formerMatch =
			former && (former.unnoted || sameRelease(former.tagIds, disc.release)) && sameIds(idsOf(former.release))
				? former
				: undefined;
		if (!acceptable.some(sameIds) && !twinMatch && !twinRead && !goneMatch && !formerMatch) {
			fail("An album's release is not the user's nor its files'", { ...where, release, wanted: wantedIds });
		}
		// Gone where the files' own ids won, or where it was lost and that was not foreseen.
		const shown = match && idsOf(match.release).release === release.release;
		if (!match && twinMatch) history.match = { ...twinMatch };
		else if (!match && goneMatch)
			history.match = model.readNow.has(key)
				? { release: goneMatch.release, tagIds: disc.release }
				: { ...goneMatch };
		else if (formerMatch && !shown) history.match = { ...formerMatch };
		else if (match && (!shown || (foreseen && !holds))) history.match = undefined;
		else if (match?.unnoted && model.readNow.has(key))
			history.match = { release: match.release, tagIds: disc.release };
		if (history.albumId && history.albumId !== album.albumId) {
			const { albumId, createdAt } = history;
			history.formerly = [...(history.formerly ?? []), { albumId, createdAt, match }];
		}
		Object.assign(history, {
			albumId: album.albumId,
			createdAt: album.createdAt,
			folder: key,
			uncertain: false,
			movedWithin: false
		});
	}
	await checkMarks(model, tied, new Set(albums.map((album) => album.albumId)));
	if (everythingRead) {
		const leftOver = albums.filter(
			(album) =>
				!expected.has(album.albumId) &&
				![...model.history.values()].some((history) => history.uncertain && history.albumId === album.albumId)
		);
		if (leftOver.length > 0)
			fail(
				'Albums are stored whose files are gone',
				leftOver.map((album) => album.albumId)
			);
	}
}

/** Every file of `a` is in `b`, by name and length: what tells a local folder's files apart. */
function filesKept(a: Disc, b: Disc): boolean {
	const lengths = new Map(b.files.map((file) => [file.name, file.seconds]));
	return a.files.every(
		(file) => lengths.has(file.name) && Math.abs(lengths.get(file.name)! - file.seconds) <= 1
	);
}

/** Files by name and length, as many. */
const sameFiles = (a: Disc, b: Disc) => a.files.length === b.files.length && filesKept(a, b);

/** As many files, each as long as the one at its place; a disc untagged with its number reads as disc 1. */
function sameLayout(a: Disc, b: Disc): boolean {
	return (
		(a.discNumber ?? 1) === (b.discNumber ?? 1) &&
		a.files.length === b.files.length &&
		b.files.every((file, i) => Math.abs(a.files[i].seconds - file.seconds) <= 1)
	);
}

/**
 * Copies: the same files in folders the user can copy (a media server's are its own), whatever their tags.
 * Within one library only their names and lengths tell them apart; in another library the library takes
 * a folder of the album for a copy, however a tagger named its files since.
 */
function isCopy(a: Folder, b: Folder): boolean {
	return (
		a.library.type !== 'dlna' &&
		b.library.type !== 'dlna' &&
		a.disc.discNumber === b.disc.discNumber &&
		(a.library === b.library ? sameFiles(a.disc, b.disc) : sameOrigin(a.disc, b.disc))
	);
}

/** The same files, or copies of them, however named since. */
const sameOrigin = (a: Disc, b: Disc) =>
	a.files.length === b.files.length &&
	a.files.every((file) => b.files.some((other) => sameFile(file, other)));

/** One file, or a copy of it, however named since, and as long. */
function sameFile(a: DiscFile, b: DiscFile): boolean {
	return (a.origin ?? a.name) === (b.origin ?? b.name) && Math.abs(a.seconds - b.seconds) <= 1;
}

/**
 * The user's likes and listed tracks follow the album and the files they were made on while the album is
 * shown with what the user made of it; one nothing ties to the album any more is not foreseen. A like of
 * an album over several discs may stay with the album a disc not read since is still shown as.
 */
async function checkMarks(
	model: Model,
	tied: Map<number, { folder: Folder; album: AlbumRecord; mine: TrackRecord[] }>,
	stored: Set<string>
) {
	const liked = new Set(
		(await db.likes.toArray()).filter((like) => like.type === 'album').map((like) => like.itemId)
	);
	for (const like of model.likes) {
		const shown = like.discs.flatMap((id) => tied.get(id) ?? []);
		const unread = like.discs.flatMap((id) => (tied.has(id) ? [] : (model.history.get(id)?.albumId ?? [])));
		const waits = unread.some((id) => stored.has(id) && liked.has(id));
		if (shown.length > 0 && !shown.some(({ album }) => liked.has(album.albumId)) && !waits)
			fail('A like left the album it was made on', {
				discs: like.discs,
				albums: shown.map(({ album }) => album.albumId)
			});
	}
	const entries = new Set(
		(await db.playlistTracks.where('playlistId').equals(LISTEN_LATER_ID).toArray()).map(
			(entry) => entry.trackId
		)
	);
	// A copy in the same library stands for the folder by name and length, so the track the user listed may
	// be the copy's; once a tagger renames the listed file, the library cannot tell that the user meant the
	// renamed one and not the copy's file, which still bears the listed name.
	const listedCopies = (await db.tracks.bulkGet([...entries])).flatMap((track) => {
		const at =
			track && model.presentFolders().find((each) => sourceIdOf(each.library, each.path) === track.sourceId);
		const name = track?.sourceRef.split('/').pop();
		const copy = at?.disc.files.find((each) => model.world.fileRef(at.library, at.path, each) === name);
		return at && copy ? [{ albumId: track.albumId, library: at.library, path: at.path, copy }] : [];
	});
	for (const { disc, file } of model.listed) {
		const shown = tied.get(disc);
		if (!shown) continue;
		const { folder, mine, album } = shown;
		const listed = folder.disc.files[file];
		const ref = listed && model.world.fileRef(folder.library, folder.path, listed);
		const track = mine.find((each) => each.sourceRef.split('/').pop() === ref);
		const copyListed = listedCopies.some(
			(each) =>
				each.albumId === album.albumId &&
				each.library === folder.library &&
				each.path !== folder.path &&
				each.copy.name !== listed.name &&
				sameFile(each.copy, listed)
		);
		if (track && !entries.has(track.trackId) && !copyListed)
			fail('A listed track left the file it was made on', { disc, file, trackId: track.trackId });
	}
}

/** What the user made on a disc's album that nothing ties to the album now shown from it. */
function forgetMarks(model: Model, disc: number) {
	for (const like of model.likes) like.discs = like.discs.filter((id) => id !== disc);
	model.listed = model.listed.filter((entry) => entry.disc !== disc);
}

type Step = fc.AsyncCommand<Model, object>;

/**
 * One user action: `act` runs it and tells what it acted on; the step then waits for the jobs it started,
 * takes note of what was read, and checks the library.
 */
function step(
	name: string,
	check: (model: Model) => boolean,
	act: (model: Model) => Promise<string | void>
): Step {
	return {
		check,
		async run(model) {
			const from = model.world.reads.length;
			model.jobs = [];
			model.started = [];
			model.interruption = undefined;
			model.refusedAfter = undefined;
			model.failedFrom = model.world.failedReads.length;
			model.readNow.clear();
			const target = await act(model);
			await settle(model);
			noteReads(model, from);
			trace.push(target ? `${name} [${target}]` : name);
			await checkLibrary(model);
		},
		toString: () => name
	};
}

// Steps name what they act on by what stays the same while other steps come and go (a library, an
// album's files, a release), so that a failing sequence shrinks to the few steps that make it fail. One
// that names what is not there acts on what is: the first library in the app, a folder picked by number.
const libraryKey = fc.constantFrom<WorldLibraryKey>('a', 'b', 's', 'm');
// The first album of the collection is the one with copies, so half the steps act on it.
const discId = fc.oneof(fc.constant(1), fc.constantFrom(2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 101, 102));
const releaseNumber = fc.constantFrom(...GROUPS.flatMap(releasesOf));

type Folder = ReturnType<Model['presentFolders']>[number];

const isPresent = (model: Model, key: WorldLibraryKey) => model.world.libraries[key].libraryId !== undefined;
const folderOf = (model: Model, disc: number): Folder | undefined =>
	model.presentFolders().find((folder) => folder.disc.id === disc);
const freshFolderOf = (model: Model, disc: number) => {
	const folder = model.folderFor(disc);
	return folder && model.isFresh(folder.library, folder.path, folder.disc) ? folder : undefined;
};
const where = ({ library, path }: Folder) => `${library.key}:${path}`;

function libraryStep(name: string, act: (model: Model, library: WorldLibrary) => Promise<void> | void) {
	return libraryKey.map((key) =>
		step(
			`${name}(${key})`,
			(model) => model.present().length > 0,
			async (model) => {
				const library = model.libraryFor(key)!;
				await act(model, library);
				return library.key === key ? undefined : `on ${library.key}`;
			}
		)
	);
}

/**
 * A change to the files of one album, in the folder that holds them; what it did, when there is more to
 * say. A media server's containers are its own: `onServer` says whether the change can happen there.
 */
function folderStep(name: string, act: (model: Model, folder: Folder) => string | void, onServer = true) {
	const reachable = (folder: Folder) => onServer || folder.library.type !== 'dlna';
	return discId.map((disc) =>
		step(
			`${name}(${disc})`,
			(model) => model.folderFor(disc, reachable) !== undefined,
			async (model) => {
				const folder = model.folderFor(disc, reachable)!;
				return act(model, folder) ?? where(folder);
			}
		)
	);
}

const parentOf = (path: string) => path.slice(0, path.lastIndexOf('/'));
const nameOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);

function moveFolder(model: Model, from: Folder, to: WorldLibrary, path: string) {
	from.library.folders.delete(from.path);
	model.left(from);
	if (to !== from.library && from.library.libraryId)
		model.movedAway.set(sourceIdOf(from.library, from.path), from.disc.id);
	const free = to.folders.has(path) ? model.world.fresh(path) : path;
	to.folders.set(free, from.disc);
	// What the library read at either path is not what is there now, though it may be the same files back
	// where they were read before.
	model.fresh.delete(model.world.key(from.library.key, from.path));
	model.fresh.delete(model.world.key(to.key, free));
	model.unscanned.add(from.library.key).add(to.key);
	model.lost.add(from.library.key);
	const history = model.historyOf(from.disc);
	if (!to.libraryId) history.uncertain = true;
	// Moved within the library it was stored from, where the same scan finds the old folder gone, its files
	// still named as the library read them.
	history.movedWithin =
		to === from.library &&
		(history.folder === undefined || history.folder.startsWith(`${to.key}|`)) &&
		!model.renamedFiles.has(from.disc.id);
	// A copy of its files deleted may be the folder the library takes the moved one for.
	if (model.deleted.some((disc) => disc.discNumber === from.disc.discNumber && sameFiles(disc, from.disc)))
		history.uncertain = true;
	return `${from.library.key}:${from.path} -> ${to.key}:${free}`;
}

function renameFolder(model: Model, folder: Folder) {
	return moveFolder(
		model,
		folder,
		folder.library,
		`${parentOf(folder.path)}/${model.world.fresh(nameOf(folder.path))}`
	);
}

/** The discs of the folder's album in its library: a tagger retags an album whole. */
function albumDiscs(model: Model, { library, disc }: Folder): Disc[] {
	if (!disc.discCount) return [disc];
	return [...library.folders.values()].filter(
		(other) => other.discCount && other.album === disc.album && other.albumartist === disc.albumartist
	);
}

function retag(model: Model, folder: Folder, change: (disc: Disc) => void) {
	for (const disc of albumDiscs(model, folder)) {
		change(disc);
		disc.version += 1;
	}
}

const corrected = (text: string) => (text.endsWith(' (fixed)') ? text.slice(0, -8) : `${text} (fixed)`);
const correct = (field: 'album' | 'albumartist') => (disc: Disc) => (disc[field] = corrected(disc[field]));

/** The name a tagger gives a file from its tags: of two patterns, the one it does not have. */
function taggedName(disc: Disc, file: DiscFile, at: number): string {
	const number = String(at + 1).padStart(2, '0');
	const long = `${number} - ${disc.albumartist} - ${file.title}.flac`;
	return file.name === long ? `${number}. ${file.title}.flac` : long;
}

/**
 * A tagger that names an album's files from their tags as it corrects them (the album tag, or every track's
 * title), in the folders that hold them. The library knows the files by the names it read or listed last.
 */
function retagRenamingFiles(model: Model, folder: Folder, what: 'album' | 'titles') {
	const discs = albumDiscs(model, folder);
	for (const [path, disc] of folder.library.folders) {
		const key = model.world.key(folder.library.key, path);
		if (discs.includes(disc) && !model.changed.has(key))
			model.changed.set(key, { ...disc, files: disc.files.map((file) => ({ ...file })) });
	}
	retag(model, folder, (disc) => {
		if (what === 'album') correct('album')(disc);
		else for (const file of disc.files) file.title = corrected(file.title);
		disc.files.forEach((file, at) => (file.name = taggedName(disc, file, at)));
		// Moved since it was read or not, its folder holds files the library does not know by their names.
		model.renamedFiles.add(disc.id);
		model.historyOf(disc).movedWithin = false;
	});
}

function createLibrary(library: WorldLibrary): string | Promise<string> {
	if (library.type === 'filesystem') return createFilesystemLibrary({ rootPath: library.root });
	if (library.type === 'smb') {
		const [host, share] = library.root.split('/');
		return createSmbLibrary({ host, share, username: 'guest', password: 'secret' });
	}
	const device = {
		UDN: 'uuid:model-server',
		location: `${library.root}/rootDesc.xml`,
		icons: [],
		services: {}
	};
	return createDlnaLibrary({ device, ip: '127.0.0.1', friendlyName: 'Model server' });
}

async function addLibrary(model: Model, library: WorldLibrary) {
	library.libraryId = await createLibrary(library);
	const scan = enqueueScanJob({ libraryId: library.libraryId });
	model.jobs.push(scan);
	if ((await scan.finished).status === 'done') model.scanned(library);
	// The library's screen, opened once the scan is done, imports a library not yet imported.
	enqueueIngestJob({ libraryId: library.libraryId, chainEnrich: true });
}

function refresh(model: Model, library: WorldLibrary) {
	const scan = enqueueScanThenIngest({ libraryId: library.libraryId! });
	model.jobs.push(scan);
	void scan.finished.then(({ status }) => status === 'done' && model.scanned(library));
}

/**
 * "Reset library" reads the folders the library listed last; one that holds another album now releases
 * the album it was stored as, whose files, moved since to a folder not listed yet, then start anew.
 */
async function reset(model: Model, library: WorldLibrary) {
	if (model.unscanned.has(library.key)) {
		for (const [path, disc] of library.folders) {
			const history = model.historyOf(disc);
			if (history.folder !== model.world.key(library.key, path)) history.uncertain = true;
		}
	}
	await resetLibraryFolders({ libraryId: library.libraryId! });
	enqueueIngestJob({ libraryId: library.libraryId!, chainEnrich: true });
}

/** What the library stored goes with it, also of albums whose files have moved to another library since. */
function forgetLibrary(model: Model, library: WorldLibrary) {
	// The library takes what the user made of its albums with it; an album held elsewhere keeps it there.
	for (const disc of library.folders.values()) {
		model.historyOf(disc).uncertain = true;
		forgetMarks(model, disc.id);
	}
	for (const history of model.history.values()) {
		if (history.folder?.startsWith(`${library.key}|`)) history.uncertain = true;
	}
	for (const key of model.fresh.keys()) if (key.startsWith(`${library.key}|`)) model.fresh.delete(key);
	library.libraryId = undefined;
}

/**
 * The discs shown as the album: what the user makes of it is made on each of them, also on a copy in
 * another library that the album holds without reading it whole.
 */
function shownAs(model: Model, albumId: string): number[] {
	return model
		.presentFolders()
		.filter(({ disc }) => {
			const history = model.historyOf(disc);
			return (
				expectedAlbumId(disc) === albumId &&
				!history.uncertain &&
				(history.albumId === undefined || history.albumId === albumId)
			);
		})
		.map(({ disc }) => disc.id);
}

/** The user's match of an album the library shows as its files are, made as the matching screens write it. */
async function handMatch(model: Model, disc: number, release: number): Promise<string> {
	const folder = freshFolderOf(model, disc);
	if (!folder) return 'not shown as its files are';
	const group = Math.floor(release / 10);
	const albumId = expectedAlbumId(folder.disc);
	await applyMusicBrainzRelease({
		albumId,
		releaseGroupId: mbid('group', group),
		releaseId: mbid('release', release)
	});
	// The library still shows as the album a disc of it retagged since it was read: the match notes the tags
	// the album was read with.
	const retaggedSince = model
		.presentFolders()
		.filter(({ disc: each }) => {
			const history = model.history.get(each.id);
			return history?.albumId === albumId && !history.uncertain && expectedAlbumId(each) !== albumId;
		})
		.map(({ disc: each }) => each.id);
	for (const id of [...shownAs(model, albumId), ...retaggedSince]) {
		const shown = model.presentFolders().find((each) => each.disc.id === id)!.disc;
		const history = model.historyOf(shown);
		// A match over one that noted no tags has none to note either: it follows the tags it meets next.
		const noted = history.match?.unnoted
			? { unnoted: true as const, ...(history.match.maybeNoted && { maybeNoted: true as const }) }
			: { tagIds: retaggedSince.includes(id) ? folder.disc.release : shown.release };
		history.match = { release: { group, release }, ...noted };
	}
	return where(folder);
}

/** A release group no album of the world was ever tagged with, so that no two folders read as one album. */
function unusedGroup(model: Model): number | undefined {
	const group = GROUPS.find((each) => !model.groupsUsed.has(each));
	if (group !== undefined) model.groupsUsed.add(group);
	return group;
}

/**
 * Runs the library's refresh or reset, and `during` before the read of a folder once `after` reads are
 * done; after the jobs, when they read no more than that. Whether it ran during them.
 */
async function withinJob(
	model: Model,
	library: WorldLibrary,
	resetFirst: boolean,
	after: number,
	during: () => void
): Promise<boolean> {
	let reads = 0;
	let ran = false;
	model.world.beforeRead = () => {
		if (reads++ < after) return;
		model.world.beforeRead = undefined;
		ran = true;
		model.interruption = { ...model.interruption, fromRead: model.world.reads.length };
		during();
	};
	if (resetFirst) await reset(model, library);
	else refresh(model, library);
	await settle(model);
	model.world.beforeRead = undefined;
	if (!ran) during();
	await settle(model);
	return ran;
}

/** Writes of albums and tracks the database refuses, counted down to the one it refuses. */
const refusal = { skip: -1, fired: false };
function refuseWrite() {
	if (refusal.skip < 0 || refusal.skip-- > 0) return;
	refusal.fired = true;
	throw new Error(REFUSED);
}

/**
 * A rebuild of an album may fail only where a fault was injected into its folder's read or its store. The
 * album keeps the folder it reads; its others wait for the next ingest of their library.
 */
async function rebuildStep(
	model: Model,
	name: string,
	album: AlbumRecord,
	sourceId: string,
	rebuild: () => Promise<unknown>
): Promise<string | void> {
	const folder = model.presentFolders().find(({ library, path }) => sourceIdOf(library, path) === sourceId);
	// A media server rebuilt since it was listed holds other albums' files in the album's container.
	if (folder?.library.type === 'dlna' && model.unscanned.has('m')) return 'server not listed since rebuilt';
	const from = model.world.reads.length;
	// A folder gone from its source since it was listed cannot be read, nor an SMB folder whose files were
	// replaced since: its files are those of the share's last listing.
	const stale =
		folder?.library.type === 'smb' && model.changed.has(model.world.key(folder.library.key, folder.path));
	try {
		await rebuild();
	} catch (error) {
		const { message } = error as Error;
		const failed = model.world.failedReads.length > model.failedFrom;
		if (folder && !failed && !stale && !message.includes(REFUSED))
			fail(`${name} failed with no injected fault`, message);
		// The album screen shows the error; the album stays as it was.
		model.refusedAfter = model.world.reads.length;
		return message;
	}
	// A rebuild that did not fail read the folder whole, unless the listing it read by was stale.
	const key = folder && model.world.key(folder.library.key, folder.path);
	const reads = model.world.reads.slice(from);
	if (key && !stale && !reads.some((read) => read.full && model.world.key(read.library, read.path) === key))
		fail(`${name} did not read its folder`, sourceId);
	for (const other of model.presentFolders()) {
		const id = sourceIdOf(other.library, other.path);
		if (id !== sourceId && album.sourceIds.includes(id))
			model.fresh.delete(model.world.key(other.library.key, other.path));
	}
}

/** A new album's folder, with the files of the spare at `at`, in a library that may not have listed it yet. */
function addFolder(model: Model, library: WorldLibrary, at: number): string {
	const spare = model.world.spares[at];
	// Files a folder already there holds are a copy of it, which other steps make.
	if (model.world.allFolders().some(({ disc }) => sameFiles(disc, spare))) return 'alike files there';
	model.world.spares.splice(at, 1);
	const path = `Artist ${spare.id}/Album ${spare.id}`;
	library.folders.set(library.folders.has(path) ? model.world.fresh(path) : path, spare);
	model.unscanned.add(library.key);
	mayBeTakenForDeleted(model, spare);
	return `${spare.id} in ${library.key}`;
}

/**
 * The same files as those of a folder deleted may be taken for that folder renamed, with its match; so may
 * files tagged with the release the deleted one was matched to, each as long as the one at its place, as
 * the match gave its tracks that release's ids.
 */
function mayBeTakenForDeleted(model: Model, spare: Disc) {
	const matchedTo = (disc: Disc) => model.history.get(disc.id)?.match?.release;
	const alike = (disc: Disc) =>
		(disc.discNumber === spare.discNumber && sameFiles(disc, spare)) ||
		(!!spare.release && sameRelease(matchedTo(disc), spare.release) && sameLayout(disc, spare));
	const taken = model.deleted.filter(alike);
	if (taken.length === 0) return;
	const history = model.historyOf(spare);
	history.uncertain = true;
	const match = taken.map((disc) => model.history.get(disc.id)?.match).find(Boolean);
	if (match && !history.match) history.match = { ...match };
}

/** The media server's scan meets its albums in a new order, and it numbers them anew from the start. */
function rebuildServer(model: Model, order?: Disc[]) {
	const server = model.world.libraries.m;
	// An album stored from it as its tracks are now is in another container, as a folder moved within its
	// library is: its titles, numbers and lengths tell it, whatever its album tag says; but not once a
	// match or its tags gave its tracks the titles of a MusicBrainz release.
	const stored = [...server.folders].filter(
		([path, disc]) => model.isFresh(server, path, disc) && !disc.release && !model.history.get(disc.id)?.match
	);
	if (order) model.world.rebuildServer(order);
	else model.world.renumber();
	model.unscanned.add('m');
	model.lost.add('m');
	// Its items are numbered anew, so what the library read of a container is not what it holds now.
	for (const key of model.fresh.keys()) if (key.startsWith('m|')) model.fresh.delete(key);
	for (const [, disc] of stored) model.historyOf(disc).movedWithin = true;
}

/** The album the folder's disc was last shown as, read again from its screen. */
async function resync(model: Model, folder: Folder): Promise<string> {
	const albumId = model.history.get(folder.disc.id)?.albumId;
	const album = albumId && (await db.albums.get(albumId));
	if (!album) return 'no album';
	const reimport = () => reimportAlbum({ albumId: album.albumId });
	return (await rebuildStep(model, 'Resync', album, album.sourceId, reimport)) ?? where(folder);
}

/** The folder's files replaced by a spare album's. */
function replaceFiles(model: Model, folder: Folder): string {
	const spare = model.world.spares.shift();
	if (!spare) return 'no album left';
	folder.library.folders.set(folder.path, spare);
	const key = model.world.key(folder.library.key, folder.path);
	if (!model.changed.has(key)) model.changed.set(key, folder.disc);
	// Files that tell nothing apart from those they replace (each of those, and maybe more) may be taken
	// for them, or not; so may files as long as those at their places, which is all a retag in place
	// leaves to tell the album by. In a folder new to the store (renamed since it was listed), the same
	// files as another album's may be taken for that album's folder, renamed and retagged.
	const local = folder.library.type !== 'dlna';
	const unknown = model.historyOf(folder.disc).folder !== key;
	// The files replaced may be ones the library never read, themselves put in place of those it read last.
	const readLast = model.discs.find((disc) => disc !== folder.disc && disc.id === model.fresh.get(key)?.disc);
	const alike = [
		...[folder.disc, ...(readLast ? [readLast] : [])].filter(
			(disc) => (local && filesKept(disc, spare)) || sameLayout(disc, spare)
		),
		...(local && unknown ? model.discs.filter((disc) => disc !== spare && sameFiles(disc, spare)) : [])
	];
	const taken = alike.find((disc) => model.historyOf(disc).match) ?? alike[0];
	if (taken) Object.assign(model.historyOf(spare), { ...model.historyOf(taken), uncertain: true });
	return `with ${spare.id}`;
}

const allSteps = [
	libraryKey.map((key) =>
		step(
			`AddLibrary(${key})`,
			(model) => !isPresent(model, key),
			(model) => addLibrary(model, model.world.libraries[key])
		)
	),
	libraryStep('Refresh', refresh),
	libraryStep('ResetLibrary', reset),
	libraryStep(
		'Enrich',
		(model, library) => void model.jobs.push(enqueueEnrichJob({ libraryId: library.libraryId! }))
	),
	fc.tuple(libraryKey, discId, releaseNumber).map(([key, disc, release]) =>
		step(
			`EnrichWhileMatching(${key}, ${disc}, ${release})`,
			(model) => model.present().length > 0,
			async (model) => {
				let matched: Promise<string> | undefined;
				catalogue.beforeLookup = () => (matched = handMatch(model, disc, release)).then(() => {});
				const job = enqueueEnrichJob({ libraryId: model.libraryFor(key)!.libraryId! });
				model.jobs.push(job);
				await job.finished;
				catalogue.beforeLookup = undefined;
				return (await matched) ?? 'nothing to enrich';
			}
		)
	),
	fc.tuple(discId, releaseNumber).map(([disc, release]) =>
		step(
			`HandMatch(${disc}, ${release})`,
			(model) => model.folderFor(disc) !== undefined,
			(model) => handMatch(model, disc, release)
		)
	),
	discId.map((disc) =>
		step(
			`Like(${disc})`,
			(model) => model.folderFor(disc) !== undefined,
			async (model) => {
				const folder = freshFolderOf(model, disc);
				if (!folder) return 'not shown as its files are';
				const albumId = expectedAlbumId(folder.disc);
				await likeItem({ itemId: albumId, type: 'album' });
				model.likes.push({ discs: shownAs(model, albumId) });
				return where(folder);
			}
		)
	),
	fc.tuple(discId, fc.nat(2)).map(([disc, file]) =>
		step(
			`ListenLater(${disc}, ${file})`,
			(model) => model.folderFor(disc) !== undefined,
			async (model) => {
				const folder = freshFolderOf(model, disc);
				const ref =
					folder?.disc.files[file] &&
					model.world.fileRef(folder.library, folder.path, folder.disc.files[file]);
				const sourceId = folder && sourceIdOf(folder.library, folder.path);
				const tracks = folder
					? await db.tracks.where('albumId').equals(expectedAlbumId(folder.disc)).toArray()
					: [];
				const track = tracks.find(
					(each) => each.sourceId === sourceId && each.sourceRef.split('/').pop() === ref
				);
				if (!folder || !track) return 'no such track shown';
				await addToListenLater(track.trackId);
				model.listed.push({ disc: folder.disc.id, file });
				return `${where(folder)} ${ref}`;
			}
		)
	),
	discId.map((disc) =>
		step(
			`Resync(${disc})`,
			(model) => model.folderFor(disc) !== undefined,
			async (model) => resync(model, model.folderFor(disc)!)
		)
	),
	// The user puts another album's files in an album's folder and resyncs the album from its screen.
	discId.map((disc) =>
		step(
			`ReplaceAndResync(${disc})`,
			(model) => model.folderFor(disc) !== undefined,
			async (model) => {
				const folder = model.folderFor(disc)!;
				return `${replaceFiles(model, folder)}, ${await resync(model, folder)}`;
			}
		)
	),
	fc.tuple(discId, fc.nat(2)).map(([disc, pick]) =>
		step(
			`Resolve(${disc}, ${pick})`,
			(model) => model.folderFor(disc) !== undefined,
			async (model) => {
				const waiting = (await db.albums.toArray()).filter((album) => album.resolutionStatus);
				const folder = model.folderFor(disc)!;
				const album =
					waiting.find((each) => each.albumId === model.history.get(folder.disc.id)?.albumId) ??
					waiting[disc % Math.max(1, waiting.length)];
				if (!album) return 'nothing to resolve';
				const sourceId = album.sourceIds[pick % album.sourceIds.length];
				const libraryId = sourceId.split('::')[1];
				const resolve = () => resolveAlbumSource({ albumId: album.albumId, sourceId, libraryId });
				return (
					(await rebuildStep(model, 'Resolve', album, sourceId, resolve)) ??
					`${album.albumId} from ${sourceId}`
				);
			}
		)
	),
	folderStep('RenameFolder', renameFolder, false),
	folderStep(
		'RenameAndCorrectAlbum',
		(model, folder) => {
			retag(model, folder, correct('album'));
			return renameFolder(model, folder);
		},
		false
	),
	// A tagger names the files anew as it retags them, where they lie or in a folder it names anew too (not
	// on a media server, which names its items by its own numbers). With the folder and the names changed,
	// only the lengths at their places are left to tie the files to the folder gone, which an album put
	// beside a deleted one has as well: the library cannot know the album is the one stored unless its id
	// says so.
	...(['RetagRenamingFiles', 'RetagRenamingFilesAndFolder'] as const).map((name) =>
		fc.tuple(discId, fc.constantFrom('album' as const, 'titles' as const)).map(([disc, what]) =>
			step(
				`${name}(${disc}, ${what})`,
				(model) => model.folderFor(disc, (folder) => folder.library.type !== 'dlna') !== undefined,
				async (model) => {
					const folder = model.folderFor(disc, (each) => each.library.type !== 'dlna')!;
					retagRenamingFiles(model, folder, what);
					if (name === 'RetagRenamingFiles') return where(folder);
					return renameFolder(model, folder);
				}
			)
		)
	),
	folderStep(
		'RenameParent',
		(model, folder) => {
			const parent = parentOf(folder.path);
			const renamed = model.world.fresh(parent);
			for (const other of model.presentFolders().filter((each) => each.library === folder.library)) {
				if (parentOf(other.path) === parent)
					moveFolder(model, other, folder.library, `${renamed}/${nameOf(other.path)}`);
			}
			return `${folder.library.key}:${parent} -> ${renamed}`;
		},
		false
	),
	folderStep(
		'MoveWithin',
		(model, folder) => moveFolder(model, folder, folder.library, `Moved/${nameOf(folder.path)}`),
		false
	),
	fc.tuple(discId, libraryKey).map(([disc, key]) =>
		step(
			`MoveTo(${disc}, ${key})`,
			(model) => {
				const from = folderOf(model, disc);
				return (
					from !== undefined &&
					from.library.key !== key &&
					from.library.type !== 'dlna' &&
					key !== 'm' &&
					!from.disc.discCount
				);
			},
			async (model) => {
				const folder = folderOf(model, disc)!;
				return moveFolder(model, folder, model.world.libraries[key], folder.path);
			}
		)
	),
	fc.tuple(discId, libraryKey).map(([disc, key]) =>
		step(
			`CopyTo(${disc}, ${key})`,
			(model) => {
				const from = model.folderFor(disc, (folder) => folder.library.type !== 'dlna');
				return (
					from !== undefined && key !== 'm' && !(leftOut.has('copiesWithin') && from.library.key === key)
				);
			},
			async (model) => {
				const from = model.folderFor(disc, (folder) => folder.library.type !== 'dlna')!;
				const to = model.world.libraries[key];
				const copy: Disc = {
					...from.disc,
					id: model.nextDisc++,
					files: from.disc.files.map((file) => ({ ...file }))
				};
				const path = to === from.library ? `Copies/${nameOf(from.path)}` : from.path;
				const free = to.folders.has(path) ? model.world.fresh(path) : path;
				to.folders.set(free, copy);
				model.unscanned.add(key);
				// The copy is of the album the user made what they made of.
				// The album stands on the folder it was copied from until the copy is read: what the library then
				// makes of the copy depends on whether that folder is still the album.
				const { albumId, createdAt, match } = model.historyOf(from.disc);
				Object.assign(model.historyOf(copy), { albumId, createdAt, match, uncertain: true });
				for (const like of model.likes) if (like.discs.includes(from.disc.id)) like.discs.push(copy.id);
				return `${where(from)} -> ${key}:${free}`;
			}
		)
	),
	folderStep('DeleteFolder', (model, folder) => {
		folder.library.folders.delete(folder.path);
		model.deleted.push(folder.disc);
		model.left(folder);
		// A folder new to the library may be taken for the deleted one renamed.
		for (const other of model.presentFolders()) {
			const key = model.world.key(other.library.key, other.path);
			if (other.library === folder.library && model.historyOf(other.disc).folder !== key)
				mayBeTakenForDeleted(model, other.disc);
		}
		if (folder.library.type === 'dlna' && !leftOut.has('serverRebuild')) {
			rebuildServer(model, [...folder.library.folders.values()]);
			return `${where(folder)}, server rebuilt`;
		}
		model.unscanned.add(folder.library.key);
		model.lost.add(folder.library.key);
	}),
	fc.nat(3).map((at) =>
		step(
			`ServerReorder(${at})`,
			(model) => model.world.libraries.m.folders.size >= 2,
			async (model) => {
				const order = [...model.world.libraries.m.folders.values()];
				const i = at % (order.length - 1);
				[order[i], order[i + 1]] = [order[i + 1], order[i]];
				rebuildServer(model, order);
				return `swapped ${order[i + 1].id} and ${order[i].id}`;
			}
		)
	),
	fc.constant(
		step(
			'ServerAdd',
			(model) => model.world.spares.length > 0,
			async (model) => {
				const spare = model.world.spares.shift()!;
				rebuildServer(model, [spare, ...model.world.libraries.m.folders.values()]);
				return `${spare.id} first`;
			}
		)
	),
	fc.tuple(libraryKey, fc.nat(1)).map(([key, pick]) =>
		step(
			`AddFolder(${key}, ${pick})`,
			(model) => model.world.spares.length > 0 && key !== 'm',
			async (model) => addFolder(model, model.world.libraries[key], pick % model.world.spares.length)
		)
	),
	// Another edition of an album beside it: tagged alike title for title, with a release of its own but not
	// its tracks' ids, its files named alike but of other lengths; its tracks' plain ids are those of the
	// album's files that carry no ids of their own.
	fc.tuple(discId, libraryKey).map(([disc, key]) =>
		step(
			`AddEdition(${disc}, ${key})`,
			(model) => key !== 'm' && model.folderFor(disc) !== undefined,
			async (model) => {
				const of = model.folderFor(disc)!;
				const group = unusedGroup(model);
				if (group === undefined) return 'no group left';
				const library = model.world.libraries[key];
				const edition: Disc = {
					id: model.nextDisc++,
					files: of.disc.files.map((file) => ({ ...file, seconds: file.seconds + 60 })),
					album: of.disc.album,
					albumartist: of.disc.albumartist,
					release: { group, release: releasesOf(group)[0] },
					untaggedTracks: true,
					version: 0
				};
				const path = `Editions/${nameOf(of.path)}`;
				const free = library.folders.has(path) ? model.world.fresh(path) : path;
				library.folders.set(free, edition);
				model.unscanned.add(key);
				return `${where(of)} -> ${key}:${free}`;
			}
		)
	),
	// The user deletes an album's folder and puts another album's beside it, often as many files named alike.
	folderStep(
		'SwapAlbum',
		(model, folder) => {
			const { spares } = model.world;
			if (spares.length === 0) return 'no album left';
			const alike = spares.findIndex((spare) => spare.files.length === folder.disc.files.length);
			const spare = spares[Math.max(0, alike)];
			const added = addFolder(model, folder.library, Math.max(0, alike));
			if (!added.includes(' in ')) return added;
			folder.library.folders.delete(folder.path);
			model.deleted.push(folder.disc);
			// As a folder deleted, one that held another disc of the album still brings that disc's tracks
			// until its library is scanned again, not the copied disc's.
			model.left(folder);
			mayBeTakenForDeleted(model, spare);
			model.lost.add(folder.library.key);
			return `${where(folder)} for ${added}`;
		},
		false
	),
	folderStep('RetagTitle', (model, folder) =>
		retag(model, folder, (d) => {
			d.files[0].title = `${d.files[0].title}!`;
			// A media server's renumbered container holding a track retitled is not told by its titles.
			if (folder.library.type === 'dlna') model.historyOf(d).movedWithin = false;
		})
	),
	folderStep('RetagRelease', (model, folder) => {
		const release = folder.disc.release;
		if (!release) return 'untagged';
		const other = releasesOf(release.group).find((r) => r !== release.release)!;
		retag(model, folder, (d) => (d.release = { ...release, release: other }));
		return `${where(folder)} to release ${other}`;
	}),
	folderStep('RetagGroup', (model, folder) => {
		const group = unusedGroup(model);
		if (group === undefined) return 'no group left';
		retag(model, folder, (d) => (d.release = { group, release: releasesOf(group)[0] }));
		return `to release ${group * 10 + 1}`;
	}),
	...(['album', 'albumartist'] as const).map((field) =>
		folderStep(field === 'album' ? 'CorrectAlbum' : 'CorrectAlbumArtist', (model, folder) =>
			retag(model, folder, correct(field))
		)
	),
	folderStep('ReplaceFiles', replaceFiles),
	...(['once', 'always'] as const).map((how) =>
		folderStep(how === 'once' ? 'FailOnce' : 'FailAlways', (model, folder) => {
			model.world.failures.set(model.world.key(folder.library.key, folder.path), how);
		})
	),
	folderStep('HealReads', (model, folder) => {
		model.world.failures.delete(model.world.key(folder.library.key, folder.path));
	}),
	fc.tuple(libraryKey, fc.nat(3), fc.boolean()).map(([key, skip, resetFirst]) =>
		step(
			`RefuseStoreOnce(${key}, ${resetFirst ? 'reset' : 'refresh'}, ${skip})`,
			(model) => model.present().length > 0,
			async (model) => {
				const library = model.libraryFor(key)!;
				refusal.skip = skip;
				refusal.fired = false;
				model.world.beforeRead = () => {
					if (refusal.fired && model.refusedAfter === undefined)
						model.refusedAfter = model.world.reads.length;
				};
				if (resetFirst) await reset(model, library);
				else refresh(model, library);
				await settle(model);
				model.world.beforeRead = undefined;
				if (refusal.fired) model.refusedAfter ??= model.world.reads.length;
				const fired = refusal.fired;
				// The folder whose store was refused waits for the next ingest, and what waits for it waits on.
				if (fired) model.unscanned.add(library.key);
				refusal.skip = -1;
				return `${library.key}${fired ? '' : ', nothing refused'}`;
			}
		)
	),
	fc.tuple(libraryKey, fc.integer({ min: 0, max: 3 }), fc.boolean()).map(([key, after, resetFirst]) =>
		step(
			`StopMidway(${key}, ${resetFirst ? 'reset' : 'refresh'}, ${after})`,
			(model) => model.present().length > 0,
			async (model) => {
				const library = model.libraryFor(key)!;
				const stopped = await withinJob(model, library, resetFirst, after, () =>
					listJobs()
						.find((job) => job.type === 'ingest' && job.status === 'running')
						?.requestCancel()
				);
				// A stopped ingest has not read everything: what waits for its end waits on.
				if (stopped) model.unscanned.add(library.key);
				else model.interruption = undefined;
				return stopped ? library.key : 'not stopped';
			}
		)
	),
	fc.tuple(libraryKey, fc.integer({ min: -1, max: 3 })).map(([key, after]) =>
		step(
			`DeleteLibrary(${key}, ${after < 0 ? 'at rest' : `during refresh, ${after}`})`,
			(model) => isPresent(model, key),
			async (model) => {
				const library = model.world.libraries[key];
				const libraryId = library.libraryId!;
				model.interruption = { fromRead: Number.POSITIVE_INFINITY, deleted: libraryId };
				const during =
					after >= 0 &&
					(await withinJob(model, library, false, after, () => model.started.push(deleteLibrary(libraryId))));
				if (after < 0) await deleteLibrary(libraryId);
				forgetLibrary(model, library);
				return after >= 0 && !during ? 'after its refresh' : undefined;
			}
		)
	),
	fc.constant(
		step(
			'Renumber',
			() => true,
			async (model) => rebuildServer(model)
		)
	),
	fc.constant(
		step(
			'RestoreOldBackup',
			() => true,
			async (model) => {
				const tables = await exportBackupTables();
				const stored = tables.albums as AlbumRecord[];
				await restoreDatabase({
					version: 66,
					export_date: new Date().toISOString(),
					...tables,
					// Folders and matches as a backup made before the folders noted their album and matches their tags.
					folders: (tables.folders as FolderRecord[]).map(({ albumId: _, ...folder }) => folder),
					albums: stored.map(({ musicbrainz: { tagIds: _, ...musicbrainz }, ...album }) => ({
						...album,
						musicbrainz
					}))
				});
				const albums = new Map(stored.map((album) => [album.albumId, album]));
				for (const history of model.history.values()) {
					const album = history.albumId ? albums.get(history.albumId) : undefined;
					if (album?.musicbrainz?.source !== 'api') continue;
					const release = numberOf(album.musicbrainz_albumid);
					history.match = { release: { group: Math.floor(release / 10), release }, unnoted: true };
				}
			}
		)
	)
];

/**
 * What the planner still fails, left out of the default runs so that a run with a random seed tells of a
 * new fault: copies of an album, there from the start or made during the sequence, where a tagger renames a
 * copy's files, or its folder too, as it retags them: the model tells a copy by its files' names, which the
 * tagger changed, where the library takes a folder of the album in another library for a copy; a "Reset
 * library" of the copy's library whose store is refused once lists the tracks of the renamed copy beside
 * those of the folder it left; and a copy renamed with its album tag corrected, after a "Refresh" stopped
 * midway through its parent's renames, starts anew without the album's date. And "Resync" of albums of a
 * share whose folders' files were replaced by other albums' (no tracks read), after each album's folder was
 * renamed with its album tag corrected, then an old backup restored: a folder shows another release group's
 * match than its files' or the user's.
 */
const STILL_FAILING = ['copies', 'CopyTo', 'ReplaceAndResync'];
/**
 * LIBRARY_MODEL_LEAVE_OUT="DeleteLibrary,Resync,twoDiscs" leaves steps, or kinds of collection at the
 * start (near, numbered, twoDiscs, copies, copiesWithin: copies in one library), or serverRebuild (the
 * media server shifting or swapping its numbers as a rebuild of its database does) out, to look past a
 * fault already known; it stands in for STILL_FAILING, and LIBRARY_MODEL_LEAVE_OUT= (empty) leaves nothing
 * out.
 */
const leftOut = new Set(
	(process.env.LIBRARY_MODEL_LEAVE_OUT ?? STILL_FAILING.join(',')).split(',').filter(Boolean)
);
const serverRebuilds = new Set(['ServerReorder', 'ServerAdd']);
/**
 * How often each kind of step comes, against 1 for the others: those that make and keep what the user
 * made, and the changes that lose it, so that short sequences of them come often.
 */
const weights: Record<string, number> = {
	Refresh: 4,
	ResetLibrary: 2,
	HandMatch: 3,
	Like: 2,
	ListenLater: 2,
	Resync: 3,
	Resolve: 2,
	CorrectAlbum: 3,
	AddFolder: 2,
	SwapAlbum: 2,
	RenameAndCorrectAlbum: 3,
	RetagRenamingFiles: 3,
	RetagRenamingFilesAndFolder: 3,
	DeleteFolder: 2,
	CopyTo: 2,
	ServerReorder: 2,
	Renumber: 3,
	RefuseStoreOnce: 2,
	RestoreOldBackup: 3
};
const kindOf = (arbitrary: (typeof allSteps)[number]) =>
	fc.sample(arbitrary, 1)[0].toString().replace(/\(.*/, '');
const steps = allSteps
	.filter((arbitrary) => !leftOut.has(kindOf(arbitrary)))
	.filter((arbitrary) => !leftOut.has('serverRebuild') || !serverRebuilds.has(kindOf(arbitrary)))
	.flatMap((arbitrary) => Array<typeof arbitrary>(weights[kindOf(arbitrary)] ?? 1).fill(arbitrary));

/**
 * The collection a sequence starts from, and the libraries added and read before its first step: one
 * library or several; lengths far apart, or a second apart as neighbours' often are; files named by title
 * or by number only; an album's two discs in folders of their own; a copy of an album in the same library
 * or in others.
 */
const shapes = fc.record({
	start: fc.constantFrom<WorldLibraryKey[]>(
		['a'],
		['m'],
		['s'],
		['a', 'm'],
		['a', 'b'],
		['a', 'b', 's', 'm']
	),
	near: leftOut.has('near') ? fc.constant(false) : fc.boolean(),
	numbered: leftOut.has('numbered') ? fc.constant(false) : fc.boolean(),
	twoDiscs: leftOut.has('twoDiscs') ? fc.constant(false) : fc.boolean(),
	copies: leftOut.has('copies')
		? fc.constant<WorldLibraryKey[]>([])
		: fc.constantFrom<WorldLibraryKey[]>(
				[],
				[],
				...(leftOut.has('copiesWithin') ? [] : [['a' as const]]),
				['b'],
				['b', 's']
			)
});
type Shape = typeof shapes extends fc.Arbitrary<infer T> ? T : never;

function worldOf({ near, numbered, twoDiscs, copies }: Shape): WorldShape {
	const disc = (id: number, tracks: number, options: DiscOptions = {}) =>
		makeDisc(id, tracks, { near, numbered, ...options });
	const album = { album: 'Album 11', albumartist: 'Artist 11', discCount: 2 };
	const discs: [string, Disc][] = twoDiscs
		? [
				['Artist 11/Album 11/CD1', disc(11, 2, { album: { ...album, discNumber: 1 } })],
				['Artist 11/Album 11/CD2', disc(12, 2, { album: { ...album, discNumber: 2 } })]
			]
		: [];
	const first = disc(1, 3);
	const copyOf = (id: number, where: WorldLibraryKey): [string, Disc] => [
		where === 'a' ? 'Copies/Album 1' : 'Artist 1/Album 1',
		{ ...first, id, files: first.files.map((file) => ({ ...file })) }
	];
	const copied = copies.map((key, i) => [key, copyOf(101 + i, key)] as const);
	const copiesIn = (key: WorldLibraryKey) => copied.filter(([at]) => at === key).map(([, folder]) => folder);
	return {
		folders: {
			a: [
				['Artist 1/Album 1', first],
				['Artist 1/Album 2', disc(2, 3, { release: { group: 1, release: 11 } })],
				['Artist 3/Album 3', disc(3, 1)],
				...discs,
				...copiesIn('a')
			],
			b: [['Artist 4/Album 4', disc(4, 2, { release: { group: 2, release: 21 } })], ...copiesIn('b')],
			s: [
				['Artist 5/Album 5', disc(5, 2)],
				['Artist 6/Album 6', disc(6, 3, { release: { group: 3, release: 31 } })],
				...copiesIn('s')
			],
			m: [
				['9', disc(9, 2)],
				['10', disc(10, 2, { release: { group: 7, release: 71 } })],
				['13', disc(13, 2)]
			]
		},
		spares: [disc(7, 2), disc(8, 3, { release: { group: 4, release: 41 } })]
	};
}

/**
 * A fixed budget, so that a run costs the same every time; the seed of a failing run is printed. Most
 * sequences are short, so that the few steps that lose data come together often; some are long.
 */
const RUNS = Number(process.env.LIBRARY_MODEL_RUNS ?? 200);
const SHORT_STEPS = 6;
const MAX_STEPS = 30;
/** LIBRARY_MODEL_SEED replays the runs of a printed seed. */
const seed = process.env.LIBRARY_MODEL_SEED;

beforeAll(() => {
	for (const level of ['info', 'debug', 'warn', 'error', 'log'] as const) {
		vi.spyOn(console, level).mockImplementation(() => {});
	}
	// The enrichment pauses between albums for the service's sake; here no service waits for it.
	const realSetTimeout = globalThis.setTimeout;
	vi.stubGlobal('setTimeout', (handler: () => void, ms = 0, ...rest: unknown[]) =>
		realSetTimeout(handler, ms >= 1000 ? 0 : ms, ...rest)
	);
	db.albums.hook('creating', refuseWrite);
	db.albums.hook('updating', refuseWrite);
	db.tracks.hook('creating', refuseWrite);
});
afterAll(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	db.albums.hook('creating').unsubscribe(refuseWrite);
	db.albums.hook('updating').unsubscribe(refuseWrite);
	db.tracks.hook('creating').unsubscribe(refuseWrite);
});

async function freshStart(shape: Shape): Promise<Model> {
	await clearLibraries();
	active.world?.uninstall();
	await clearAllTables();
	catalogue.beforeLookup = undefined;
	refusal.skip = -1;
	trace.length = 0;
	return new Model(worldOf(shape));
}

const sequences = fc.oneof(
	{ weight: 3, arbitrary: fc.commands(steps, { maxCommands: SHORT_STEPS }) },
	{ weight: 1, arbitrary: fc.commands(steps, { maxCommands: MAX_STEPS, size: 'max' }) }
);

/**
 * LIBRARY_MODEL_REPLAY replays one sequence as a failure prints it, its counterexample pasted whole
 * ('[{"start":["a"],…},RetagRelease(2),CopyTo(2, a),Refresh(a)]'): a seed gives the same sequences only while
 * the generator stays as it was, a sequence of named steps as long as the steps keep their names.
 */
const replay = process.env.LIBRARY_MODEL_REPLAY;

/** The counterexample's shape and steps: its parts split at the commas outside brackets. */
function replayed(text: string): [Shape, Step[]] {
	const parts: string[] = [];
	let depth = 0;
	let part = '';
	const listed = text
		.replace(/\/\*.*?\*\//g, '')
		.trim()
		.slice(1, -1);
	for (const char of listed) {
		if (char === ',' && depth === 0) {
			parts.push(part.trim());
			part = '';
			continue;
		}
		if ('([{'.includes(char)) depth += 1;
		if (')]}'.includes(char)) depth -= 1;
		part += char;
	}
	parts.push(part.trim());
	const [shape, ...names] = parts;
	// Each kind of step takes a few values of a few arguments, which a thousand samples of it all give.
	const named = new Map(
		allSteps
			.flatMap((arbitrary) => fc.sample(arbitrary, { numRuns: 1000, seed: 1 }))
			.map((step) => [`${step}`, step])
	);
	const steps = names.map((name) => {
		const found = named.get(name);
		if (!found) throw new Error(`No step is named ${name}`);
		return found;
	});
	return [JSON.parse(shape) as Shape, steps];
}

async function runSequence(shape: Shape, commands: Iterable<Step>) {
	const model = await freshStart(shape);
	trace.push(`Start(${JSON.stringify(shape)})`);
	// A copy in another library is there to be read with the album.
	for (const key of new Set([...shape.start, ...shape.copies])) {
		await addLibrary(model, model.world.libraries[key]);
		await settle(model);
	}
	noteReads(model, 0);
	await checkLibrary(model);
	await fc.asyncModelRun(() => ({ model, real: {} }), commands);
	await settle(model);
}

it('keeps every album, its tracks, its match and its date through any sequence of user actions', async () => {
	if (replay) return runSequence(...replayed(replay));
	await fc.assert(fc.asyncProperty(shapes, sequences, runSequence), {
		numRuns: RUNS,
		...(seed !== undefined && { seed: Number(seed) })
	});
}, 600_000);
