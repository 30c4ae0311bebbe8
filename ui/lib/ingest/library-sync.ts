// The background jobs of one library: the scan of its album folders, the ingest of their tags (first a fast
// pass over one track per folder so albums show quickly, then the deep pass over every track), and the
// MusicBrainz enrichment; the chains between them, and the one ingest of every enabled library at start-up.
import { countAllRecords } from '$lib/db/albums';
import {
	listFoldersByStatus,
	markLibraryFoldersPending,
	noteLibraryListed,
	reclaimFolders,
	rescanFolders
} from './folder-store';
import {
	enabledLibraryIds,
	getLibrary,
	listLibraries,
	markLibraryImported,
	markLibraryScanned
} from '$lib/db/library-registry.svelte';
import { FolderState, FolderSyncStatus } from '$lib/db/records';
import { runEnrichJob } from '$lib/musicbrainz/enrich';
import { enqueueJob, type LibraryJob } from '$lib/platform/jobs.svelte';
import { rebuildSearchIndex } from '$lib/search/rebuild';
import { toError } from '$lib/utils/values';
import { ingestFolders } from './ingest-stage';
import { FastReads } from './fast-reads';
import { markWaitingCopies, reconcileMissingSources, settleReadLibrary } from './reconcile';
import { listDlnaAlbumFolders } from './dlna-source';
import { listFilesystemAlbumFolders } from './filesystem-source';
import { listSmbAlbumFolders } from './smb-source';
import { parseSourceId } from './source-id';
import { holdTagParsers } from './tags/tag-parser-pool';

export interface ScanReport {
	scanned: { albums: number };
	added: { albums: number };
	skipped: number;
	missing: number;
	resolved: number;
}

async function listAlbumFolders(job: LibraryJob) {
	const library = getLibrary(job.libraryId);
	const { libraryId } = library;
	switch (library.type) {
		case 'dlna':
			return (await listDlnaAlbumFolders({ libraryId })).results;
		case 'filesystem':
			return (
				await listFilesystemAlbumFolders({
					libraryId,
					rootPath: library.rootPath!,
					onProgress: (count: number) => (job.scanFolders = count)
				})
			).results;
		case 'smb': {
			const { host, share, username, port } = library;
			return (await listSmbAlbumFolders({ libraryId, host: host!, share: share!, username, port })).results;
		}
		default:
			throw new Error(`Unknown library type: ${library.type}`);
	}
}

async function runScan(job: LibraryJob): Promise<ScanReport> {
	const { libraryId } = job;
	getLibrary(libraryId);
	try {
		const currentFolders = await listAlbumFolders(job);
		const { reclaimed } = await reclaimFolders(currentFolders);
		const { added, skipped, active, missing } = await rescanFolders({ libraryId, currentFolders });
		await noteLibraryListed(
			libraryId,
			enabledLibraryIds().filter((id) => id !== libraryId)
		);
		const { autoResolved, deleted, manualRequired } = await reconcileMissingSources();
		console.info('INGESTED FOLDERS:', {
			added,
			skipped,
			reclaimed,
			missing,
			active,
			autoResolved,
			deleted,
			manualRequired
		});
		const report: ScanReport = {
			scanned: { albums: currentFolders.length },
			added: { albums: added },
			skipped,
			missing,
			resolved: autoResolved
		};
		markLibraryScanned(libraryId);
		console.info('IMPORT LIBRARY | Report:', report);
		return report;
	} catch (error) {
		console.warn('SCAN LIBRARY | FAILED |', error);
		throw error;
	}
}

/** A folder the ingest could not read, as the job's `errors` list it. */
export interface IngestProgress {
	type: 'error';
	sourceId: string;
	title: string;
	name: string | undefined;
	content: string;
	totals: { artists: number; albums: number; tracks: number; toSync: number };
}

interface StageOutcome {
	total: number;
	attempted: number;
	succeeded: number;
}

/**
 * `sentBack` gathers the folders the stage's stores send back to be read again; `only`, when given, keeps
 * the stage to those folders.
 */
async function runStage(
	job: LibraryJob,
	title: string,
	fast: boolean,
	fastReads: FastReads,
	sentBack: Set<string>,
	only?: Set<string>
): Promise<StageOutcome> {
	const { libraryId } = job;
	console.debug('IMPORT LIBRARY | Started |', { libraryId, fast });
	console.debug('IMPORT LIBRARY | Stage |', title);
	const statusFilter = fast ? FolderSyncStatus.PENDING : [FolderSyncStatus.PENDING, FolderSyncStatus.QUICK];
	// A folder gone from its source has nothing to read, whatever its status says since "Reset library".
	const folders = (await listFoldersByStatus({ libraryId, statusFilter })).filter(
		(folder) => folder.state !== FolderState.missing && (!only || only.has(folder.sourceId))
	);
	const totals = { ...(await countAllRecords()), toSync: folders.length };
	let attempted = 0;
	let succeeded = 0;
	await ingestFolders(folders, {
		fast,
		fastReads,
		shouldStop: () => job.cancelRequested,
		onSentBack: (sourceIds) => sourceIds.forEach((sourceId) => sentBack.add(sourceId)),
		onResult: (folder, outcome) => {
			attempted += 1;
			if (outcome.ok) {
				succeeded += 1;
				// A store refused in the fast pass and done in the deep one is no issue of the library's.
				const listed = job.errors.findIndex(
					(error) => (error as IngestProgress).sourceId === folder.sourceId
				);
				if (listed >= 0) job.errors.splice(listed, 1);
				console.info('IMPORT LIBRARY PROGRESS |', succeeded, totals.toSync);
				return;
			}
			const error = toError(outcome.error);
			const record: IngestProgress = {
				type: 'error',
				sourceId: folder.sourceId,
				title: folder.title,
				name: error.name,
				content: error.message,
				totals
			};
			job.errors.push(record);
		}
	});
	const total = succeeded > 0 ? totals.toSync : 0;
	console.debug('IMPORT LIBRARY | Completed:', { total });
	return { total, attempted, succeeded };
}

async function holdsReadFolders(libraryId: string): Promise<boolean> {
	const statusFilter = [FolderSyncStatus.QUICK, FolderSyncStatus.COMPLETE];
	return (await listFoldersByStatus({ libraryId, statusFilter, count: true })) > 0;
}

/** Once every new folder has been read, an album left with copies waits for the user's choice. */
async function removeAbandonedAlbums(job: LibraryJob): Promise<void> {
	const { deleted, dropped } = await settleReadLibrary(job.libraryId, { stopped: job.cancelRequested });
	if (deleted > 0) console.info('IMPORT LIBRARY | Albums without folders deleted |', { deleted });
	if (dropped > 0) console.info('IMPORT LIBRARY | Gone folders of albums dropped |', { dropped });
	const marked = await markWaitingCopies();
	if (marked > 0) console.info('IMPORT LIBRARY | Albums left with copies marked for a choice |', { marked });
}

/**
 * A "Refresh" of each other enabled library that holds one of the folders: listed again, so that a copy
 * renamed or moved there since is read where it is now.
 */
function readElsewhere(libraryId: string, sourceIds: Set<string>): void {
	const held = new Set([...sourceIds].map((sourceId) => parseSourceId(sourceId).libraryId));
	for (const other of enabledLibraryIds()) {
		if (other !== libraryId && held.has(other)) enqueueScanThenIngest({ libraryId: other });
	}
}

/** The job's passes over its folders, which keep the parsing workers from one to the next. */
function runStages(job: LibraryJob): Promise<StageOutcome[]> {
	const stopped = () => job.cancelRequested;
	return holdTagParsers(async () => {
		const fastReads = new FastReads();
		const sentBack = new Set<string>();
		const stages = [await runStage(job, 'Fast sync', true, fastReads, sentBack)];
		await removeAbandonedAlbums(job);
		if (!stopped()) {
			stages.push(await runStage(job, 'Deep sync', false, fastReads, sentBack));
			// The fast pass leaves a folder that may be another album's renamed to the deep one.
			await removeAbandonedAlbums(job);
			// A copy never read whole is all an album keeps once its own folder reads as another album: it is
			// read now, so that the album keeps tracks, here or by a "Refresh" of the copy's library.
			if (!stopped() && sentBack.size > 0) {
				stages.push(await runStage(job, 'Deep sync', false, fastReads, new Set(), sentBack));
				readElsewhere(job.libraryId, sentBack);
			}
		}
		return stages;
	});
}

async function runIngest(job: LibraryJob): Promise<void> {
	const { libraryId } = job;
	const stopped = () => job.cancelRequested;
	try {
		const stages = await runStages(job);
		if (stopped()) {
			console.info('IMPORT LIBRARY | Stopped |', { libraryId });
			return;
		}
		const attempted = stages.reduce((sum, stage) => sum + stage.attempted, 0);
		const succeeded = stages.reduce((sum, stage) => sum + stage.succeeded, 0);
		// A library none of whose folders could ever be read has not been imported, whatever the folders'
		// errors say; one whose other folders were read before is, and lists the failed ones as its issues.
		if (attempted > 0 && succeeded === 0 && !(await holdsReadFolders(libraryId))) {
			throw new Error(`No folder could be read: ${attempted} failed`);
		}
		if (stages.reduce((sum, stage) => sum + stage.total, 0) > 0) {
			console.info('IMPORT LIBRARY | Run in memory re-index.');
			await rebuildSearchIndex();
		}
		markLibraryImported(libraryId);
	} catch (error) {
		console.warn('INGEST LIBRARY | FAILED |', error);
		throw error;
	}
}

export function enqueueScanJob({ libraryId }: { libraryId: string }): LibraryJob {
	return enqueueJob({ type: 'scan', libraryId, label: 'Scan folders', run: runScan });
}

/** The enrichment of the library's albums, or of its one album `albumId`. */
export function enqueueEnrichJob({
	libraryId,
	albumId
}: {
	libraryId: string;
	albumId?: string;
}): LibraryJob {
	const run = (job: LibraryJob) => runEnrichJob(job, { albumId });
	return enqueueJob({ type: 'enrich', libraryId, label: 'MusicBrainz enrichment', run });
}

/** A stopped ingest ends without failing, so its enrichment is still queued. */
export function enqueueIngestJob({
	libraryId,
	chainEnrich = false
}: {
	libraryId: string;
	chainEnrich?: boolean;
}): LibraryJob {
	const job = enqueueJob({ type: 'ingest', libraryId, label: 'Ingest metadata', run: runIngest });
	if (chainEnrich) {
		void job.finished.then(({ status }) => {
			if (status === 'done') enqueueEnrichJob({ libraryId });
		});
	}
	return job;
}

export function enqueueScanThenIngest({ libraryId }: { libraryId: string }): LibraryJob {
	const job = enqueueScanJob({ libraryId });
	void job.finished.then(({ status }) => {
		if (status === 'done') enqueueIngestJob({ libraryId, chainEnrich: true });
	});
	return job;
}

export function resetLibraryFolders({ libraryId }: { libraryId: string }): Promise<void> {
	return markLibraryFoldersPending({ libraryId });
}

let autoIngested = false;

export function autoIngestLibraries(): void {
	if (autoIngested) return;
	autoIngested = true;
	for (const { libraryId } of listLibraries({ disabled: false })) {
		enqueueIngestJob({ libraryId, chainEnrich: true });
	}
}
