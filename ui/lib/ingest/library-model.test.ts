// Generated sequences of what a user does to a collection and to the library that holds it: adding
// libraries, renaming, moving, retagging and breaking folders, a media server numbering its albums anew,
// matching albums by hand, refreshing, resetting, resyncing, stopping and deleting. The real jobs,
// ingestion, reconciliation, rebuilds, enrichment, registry and database run on an in-memory IndexedDB;
// only the files, the share, the media server, the tag reader and MusicBrainz are stood in. A small model keeps what the user made (matches, dates) and what the
// library has read, and after every step the library must hold: each album read once with exactly its
// files' tracks; the user's match and the album's date kept while its files are, its files' own ids where
// they changed, no match on another album's files; no album whose files are gone once everything is read;
// nothing lost silently by a job; nothing half written.
import 'fake-indexeddb/auto';
import fc from 'fast-check';
import { afterAll, beforeAll, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { restoreDatabase } from '$lib/db/backup';
import { clearLibraries } from '$lib/db/library-registry.svelte';
import type { AlbumRecord, FolderRecord, TrackRecord } from '$lib/db/records';
import { clearAllTables, exportBackupTables } from '$lib/db/whole';
import { applyMusicBrainzRelease } from '$lib/musicbrainz/apply';
import { listJobs, type LibraryJob } from '$lib/platform/jobs.svelte';
import { hashId } from '$lib/platform/hash-id';
import {
	enqueueEnrichJob,
	enqueueIngestJob,
	enqueueScanJob,
	enqueueScanThenIngest,
	resetLibraryFolders
} from './library-sync';
import { deleteLibrary } from './library-removal';
import { reimportAlbum } from './rebuild';
import { createDlnaLibrary, createFilesystemLibrary, createSmbLibrary, makeSourceId } from './sources';
import {
	active,
	catalogue,
	GROUPS,
	mbid,
	numberOf,
	releasesOf,
	World,
	type Disc,
	type ReleaseRef,
	type WorldLibrary,
	type WorldLibraryKey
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
	match?: { release: ReleaseRef; tagIds?: ReleaseRef; unnoted?: true };
	/** Its files, or the library it was stored from, left the app: what the library kept of it is not foreseen. */
	uncertain?: boolean;
}

class Model {
	world = new World();
	history = new Map<number, History>();
	/** Folders whose current files the library read whole and stored: by folder key, the disc and version. */
	fresh = new Map<string, { disc: number; version: number }>();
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
	stepFailed = false;
	/** Release groups any album was ever tagged with: a retag to one of them would make two folders one album. */
	groupsUsed = new Set<number>();
	/** Folders read whole and stored in the current step. */
	readNow = new Set<string>();

	constructor() {
		active.world = this.world;
		for (const disc of [...this.world.allFolders().map((folder) => folder.disc), ...this.world.spares]) {
			if (disc.release) this.groupsUsed.add(disc.release.group);
		}
	}

	scanned(library: WorldLibrary) {
		this.unscanned.delete(library.key);
		if (!this.lost.delete(library.key)) return;
		for (const other of this.present()) if (other !== library) this.unscanned.add(other.key);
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

/** What the step read whole and stored is fresh; a failed read, a partial one or one a job lists as an error is not. */
function noteReads(model: Model, from: number) {
	const jobFailed = model.stepFailed || model.jobs.some((job) => job.status === 'failed');
	const listed = new Set(
		model.jobs.flatMap((job) => job.errors.map((error) => (error as { sourceId?: string }).sourceId))
	);
	for (const read of model.world.reads.slice(from)) {
		const key = model.world.key(read.library, read.path);
		const library = model.world.libraries[read.library];
		const named = library.libraryId !== undefined && listed.has(sourceIdOf(library, read.path));
		if (read.full && read.ok && !jobFailed && !named) {
			model.fresh.set(key, read);
			model.readNow.add(key);
		} else {
			model.fresh.delete(key);
			model.readNow.delete(key);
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
	const owner = new Map<string, string>();
	for (const album of albums) {
		const { albumId, sourceId, sourceIds } = album;
		if (!tracksOf.has(albumId)) fail('An album has no tracks', album);
		if (!sourceIds?.length || !sourceIds.includes(sourceId)) fail('An album has no folder of its own', album);
		for (const id of sourceIds) {
			if (owner.has(id)) fail('Two albums hold one folder', { id, albums: [owner.get(id), albumId] });
			owner.set(id, albumId);
			const libraryId = id.split('::')[1];
			if (!presentIds.has(libraryId)) fail('An album keeps a folder of a deleted library', album);
			if (!album.libraryIds?.includes(libraryId))
				fail("An album's libraries leave out one of its folders", album);
		}
		for (const track of tracksOf.get(albumId)!) {
			// An album whose tracks came from a deleted library's folder keeps them until the folder it has
			// left can be read.
			const waits = !presentIds.has(track.sourceId.split('::')[1]);
			if (!sourceIds.includes(track.sourceId) && !waits)
				fail("A track's folder is not its album's", { album, track });
		}
	}

	let everythingRead = model.present().every((library) => !model.unscanned.has(library.key));
	const expected = new Set<string>();
	for (const { library, path, disc } of model.presentFolders()) {
		const history = model.historyOf(disc);
		const wanted = expectedAlbumId(disc);
		const key = model.world.key(library.key, path);
		expected.add(wanted);
		// A read takes over what the user made of an album through its folder or through its id: with both
		// changed since it was stored, nothing ties the read to it.
		const linked = history.albumId === undefined || history.folder === key || history.albumId === wanted;
		const foreseen = linked && !history.uncertain;
		if (!model.isFresh(library, path, disc)) {
			everythingRead = false;
			if (!history.albumId || history.uncertain) continue;
			// Stored as it was, or already as part of the read (a fast pass stopped before the deep one).
			const kept =
				[history.albumId, wanted].map((id) => byId.get(id)).find(Boolean) ??
				(library.libraryId && albums.find((album) => album.sourceIds.includes(sourceIdOf(library, path))));
			const where = { disc: disc.id, folder: `${library.key}:${path}`, history };
			if (!kept) fail('An album whose files are still there is gone', where);
			if (foreseen && kept.createdAt !== history.createdAt)
				fail('An album lost its date', { ...where, kept });
			// A new album that nothing tied to what the user made of the one before starts anew from what it shows.
			if (!foreseen && kept.albumId !== history.albumId) {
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
		if (holders.length !== 1 || holders[0].albumId !== wanted)
			fail('A folder read is not stored as its album', where);
		const [album] = holders;
		const names = (tracksOf.get(album.albumId) ?? []).map((track) => track.sourceRef.split('/').pop()).sort();
		const files = disc.files.map((file) => model.world.fileRef(library, path, file)).sort();
		if (JSON.stringify(names) !== JSON.stringify(files) || album.tracks !== files.length) {
			fail("An album's tracks are not its files", { ...where, names, files, tracks: album.tracks });
		}
		if (history.createdAt && foreseen && album.createdAt !== history.createdAt) {
			fail('An album lost its date', { ...where, createdAt: album.createdAt });
		}
		const match = history.match;
		const holds = match && (match.unnoted || sameRelease(match.tagIds, disc.release));
		const release = releaseOf(album);
		const wantedIds = idsOf(holds ? match.release : disc.release);
		const acceptable = !foreseen && match ? [idsOf(disc.release), idsOf(match.release)] : [wantedIds];
		if (!acceptable.some((ids) => ids.group === release.group && ids.release === release.release)) {
			fail("An album's release is not the user's nor its files'", { ...where, release, wanted: wantedIds });
		}
		// Gone where the files' own ids won, or where it was lost and that was not foreseen.
		const shown = match && idsOf(match.release).release === release.release;
		if (match && (!shown || (foreseen && !holds))) history.match = undefined;
		else if (match?.unnoted && model.readNow.has(key))
			history.match = { release: match.release, tagIds: disc.release };
		Object.assign(history, {
			albumId: album.albumId,
			createdAt: album.createdAt,
			folder: key,
			uncertain: false
		});
	}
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
			model.stepFailed = false;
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
// album's files, a release), so that a failing sequence shrinks to the few steps that make it fail.
const libraryKey = fc.constantFrom<WorldLibraryKey>('a', 'b', 's', 'm');
const discId = fc.integer({ min: 1, max: 10 });
const releaseNumber = fc.constantFrom(...GROUPS.flatMap(releasesOf));

type Folder = ReturnType<Model['presentFolders']>[number];

const isPresent = (model: Model, key: WorldLibraryKey) => model.world.libraries[key].libraryId !== undefined;
const folderOf = (model: Model, disc: number): Folder | undefined =>
	model.presentFolders().find((folder) => folder.disc.id === disc);
const freshFolderOf = (model: Model, disc: number) => {
	const folder = folderOf(model, disc);
	return folder && model.isFresh(folder.library, folder.path, folder.disc) ? folder : undefined;
};

function libraryStep(name: string, act: (model: Model, library: WorldLibrary) => Promise<void> | void) {
	return libraryKey.map((key) =>
		step(
			`${name}(${key})`,
			(model) => isPresent(model, key),
			async (model) => void (await act(model, model.world.libraries[key]))
		)
	);
}

/**
 * A change to the files of one album, in the folder that holds them; what it did, when there is more to
 * say. A media server's containers are its own: `onServer` says whether the change can happen there.
 */
function folderStep(name: string, act: (model: Model, folder: Folder) => string | void, onServer = true) {
	const reachable = (folder: Folder | undefined) =>
		folder !== undefined && (onServer || folder.library.type !== 'dlna');
	return discId.map((disc) =>
		step(
			`${name}(${disc})`,
			(model) => reachable(folderOf(model, disc)),
			async (model) => {
				const folder = folderOf(model, disc)!;
				return act(model, folder) ?? `${folder.library.key}:${folder.path}`;
			}
		)
	);
}

function moveFolder(model: Model, from: Folder, to: WorldLibrary, path: string) {
	from.library.folders.delete(from.path);
	const free = to.folders.has(path) ? model.world.fresh(path) : path;
	to.folders.set(free, from.disc);
	model.unscanned.add(from.library.key).add(to.key);
	model.lost.add(from.library.key);
	if (!to.libraryId) model.historyOf(from.disc).uncertain = true;
	return `${from.library.key}:${from.path} -> ${to.key}:${free}`;
}

function retag(disc: Disc, change: (disc: Disc) => void) {
	change(disc);
	disc.version += 1;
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

async function reset(library: WorldLibrary) {
	await resetLibraryFolders({ libraryId: library.libraryId! });
	enqueueIngestJob({ libraryId: library.libraryId!, chainEnrich: true });
}

/** What the library stored goes with it, also of albums whose files have moved to another library since. */
function forgetLibrary(model: Model, library: WorldLibrary) {
	for (const disc of library.folders.values()) model.historyOf(disc).uncertain = true;
	for (const history of model.history.values()) {
		if (history.folder?.startsWith(`${library.key}|`)) history.uncertain = true;
	}
	for (const key of model.fresh.keys()) if (key.startsWith(`${library.key}|`)) model.fresh.delete(key);
	library.libraryId = undefined;
}

/** The user's match of an album the library shows as its files are, made as the matching screens write it. */
async function handMatch(model: Model, disc: number, release: number): Promise<string> {
	const folder = freshFolderOf(model, disc);
	if (!folder) return 'not shown as its files are';
	const group = Math.floor(release / 10);
	await applyMusicBrainzRelease({
		albumId: expectedAlbumId(folder.disc),
		releaseGroupId: mbid('group', group),
		releaseId: mbid('release', release)
	});
	const history = model.historyOf(folder.disc);
	// A match over one that noted no tags has none to note either: it follows the tags it meets next.
	const noted = history.match?.unnoted ? { unnoted: true as const } : { tagIds: folder.disc.release };
	history.match = { release: { group, release }, ...noted };
	return `${folder.library.key}:${folder.path}`;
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
		during();
	};
	if (resetFirst) await reset(library);
	else refresh(model, library);
	await settle(model);
	model.world.beforeRead = undefined;
	if (!ran) during();
	await settle(model);
	return ran;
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
	libraryStep('ResetLibrary', (_, library) => reset(library)),
	libraryStep(
		'Enrich',
		(model, library) => void model.jobs.push(enqueueEnrichJob({ libraryId: library.libraryId! }))
	),
	fc.tuple(libraryKey, discId, releaseNumber).map(([key, disc, release]) =>
		step(
			`EnrichWhileMatching(${key}, ${disc}, ${release})`,
			(model) => isPresent(model, key),
			async (model) => {
				let matched: Promise<string> | undefined;
				catalogue.beforeLookup = () => (matched = handMatch(model, disc, release)).then(() => {});
				const job = enqueueEnrichJob({ libraryId: model.world.libraries[key].libraryId! });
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
			(model) => folderOf(model, disc) !== undefined,
			(model) => handMatch(model, disc, release)
		)
	),
	discId.map((disc) =>
		step(
			`Resync(${disc})`,
			(model) => model.history.get(disc)?.albumId !== undefined,
			async (model) => {
				const albumId = model.history.get(disc)!.albumId!;
				if (!(await db.albums.get(albumId))) return 'no album';
				try {
					await reimportAlbum({ albumId });
				} catch (error) {
					// The album screen shows the error; the album stays as it was.
					model.stepFailed = true;
					return (error as Error).message;
				}
			}
		)
	),
	folderStep(
		'RenameFolder',
		(model, folder) => {
			const [parent, name] = folder.path.split('/');
			return moveFolder(model, folder, folder.library, `${parent}/${model.world.fresh(name)}`);
		},
		false
	),
	folderStep(
		'RenameParent',
		(model, folder) => {
			const [parent] = folder.path.split('/');
			const renamed = model.world.fresh(parent);
			for (const other of model.presentFolders().filter((each) => each.library === folder.library)) {
				const [otherParent, name] = other.path.split('/');
				if (otherParent === parent) moveFolder(model, other, folder.library, `${renamed}/${name}`);
			}
			return `${folder.library.key}:${parent} -> ${renamed}`;
		},
		false
	),
	folderStep(
		'MoveWithin',
		(model, folder) => moveFolder(model, folder, folder.library, `Moved/${folder.path.split('/')[1]}`),
		false
	),
	fc.tuple(discId, libraryKey).map(([disc, key]) =>
		step(
			`MoveTo(${disc}, ${key})`,
			(model) => {
				const from = folderOf(model, disc)?.library;
				return from !== undefined && from.key !== key && from.type !== 'dlna' && key !== 'm';
			},
			async (model) => {
				const folder = folderOf(model, disc)!;
				return moveFolder(model, folder, model.world.libraries[key], folder.path);
			}
		)
	),
	folderStep('RetagTitle', (_, { disc }) => retag(disc, (d) => (d.files[0].title = `${d.files[0].title}!`))),
	folderStep('RetagRelease', (_, { disc }) => {
		const release = disc.release;
		if (!release) return 'untagged';
		const other = releasesOf(release.group).find((r) => r !== release.release)!;
		retag(disc, (d) => (d.release = { ...release, release: other }));
		return `to release ${other}`;
	}),
	folderStep('RetagGroup', (model, { disc }) => {
		const group = unusedGroup(model);
		if (group === undefined) return 'no group left';
		retag(disc, (d) => (d.release = { group, release: releasesOf(group)[0] }));
		return `to release ${group * 10 + 1}`;
	}),
	...(['album', 'albumartist'] as const).map((field) =>
		folderStep(field === 'album' ? 'CorrectAlbum' : 'CorrectAlbumArtist', (_, { disc }) =>
			retag(
				disc,
				(d) => (d[field] = d[field].endsWith(' (fixed)') ? d[field].slice(0, -8) : `${d[field]} (fixed)`)
			)
		)
	),
	folderStep('ReplaceFiles', (model, folder) => {
		const spare = model.world.spares.shift();
		if (!spare) return 'no album left';
		folder.library.folders.set(folder.path, spare);
		return `with ${spare.id}`;
	}),
	...(['once', 'always'] as const).map((how) =>
		folderStep(how === 'once' ? 'FailOnce' : 'FailAlways', (model, folder) => {
			model.world.failures.set(model.world.key(folder.library.key, folder.path), how);
		})
	),
	folderStep('HealReads', (model, folder) => {
		model.world.failures.delete(model.world.key(folder.library.key, folder.path));
	}),
	fc.tuple(libraryKey, fc.integer({ min: 0, max: 3 }), fc.boolean()).map(([key, after, resetFirst]) =>
		step(
			`StopMidway(${key}, ${resetFirst ? 'reset' : 'refresh'}, ${after})`,
			(model) => isPresent(model, key),
			async (model) => {
				const stopped = await withinJob(model, model.world.libraries[key], resetFirst, after, () =>
					listJobs()
						.find((job) => job.type === 'ingest' && job.status === 'running')
						?.requestCancel()
				);
				// A stopped ingest has not read everything: what waits for its end waits on.
				if (stopped) model.unscanned.add(key);
				return stopped ? undefined : 'not stopped';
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
			async (model) => {
				model.world.renumber();
				model.unscanned.add('m');
				model.lost.add('m');
			}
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

/** LIBRARY_MODEL_LEAVE_OUT="DeleteLibrary,Resync" leaves steps out, to look past a fault already known. */
const leftOut = new Set((process.env.LIBRARY_MODEL_LEAVE_OUT ?? '').split(',').filter(Boolean));
const steps = allSteps.filter(
	(arbitrary) => !leftOut.has(fc.sample(arbitrary, 1)[0].toString().replace(/\(.*/, ''))
);

/** A fixed budget, so that a run costs the same every time; the seed of a failing run is printed. */
const RUNS = 200;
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
});
afterAll(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

async function freshStart(): Promise<Model> {
	await clearLibraries();
	active.world?.uninstall();
	await clearAllTables();
	catalogue.beforeLookup = undefined;
	trace.length = 0;
	return new Model();
}

it('keeps every album, its tracks, its match and its date through any sequence of user actions', async () => {
	await fc.assert(
		fc.asyncProperty(fc.commands(steps, { maxCommands: MAX_STEPS, size: 'max' }), async (commands) => {
			const model = await freshStart();
			// Every sequence starts from a local library and a media server added and read.
			for (const key of ['a', 'm'] as const) {
				await addLibrary(model, model.world.libraries[key]);
				await settle(model);
			}
			noteReads(model, 0);
			await checkLibrary(model);
			await fc.asyncModelRun(() => ({ model, real: {} }), commands);
			await settle(model);
		}),
		{ numRuns: RUNS, ...(seed !== undefined && { seed: Number(seed) }) }
	);
}, 600_000);
