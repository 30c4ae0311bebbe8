// The background job queue of long library work: one job at a time, in the order of queuing.
import { toError } from '$lib/utils/values';
import { BatchStrategy, mapAsync } from './flow';

export type JobStatus = 'pending' | 'running' | 'done' | 'failed';

export interface LibraryJob {
	jobId: string;
	type: string;
	libraryId: string;
	label: string;
	status: JobStatus;
	errors: unknown[];
	scanFolders: number;
	cancelRequested: boolean;
	queuedAt: string;
	startedAt: string;
	finishedAt: string;
	finished: Promise<LibraryJob>;
	resolveFinished: (job: LibraryJob) => void;
	run: (job: LibraryJob) => unknown;
	requestCancel: () => void;
	result?: unknown;
	error?: Error;
	[progress: string]: unknown;
}

export interface JobRequest {
	type: string;
	libraryId: string;
	label: string;
	run: (job: LibraryJob) => unknown;
}

const queue: LibraryJob[] = [];
const active: LibraryJob[] = $state([]);
let queuedSincePageLoad = 0;
let running = $state(false);

/** Whether the runner is working through a batch. */
export const isQueueRunning = () => running;

const removeFrom = (list: LibraryJob[], job: LibraryJob) => {
	const at = list.indexOf(job);
	if (at >= 0) list.splice(at, 1);
};

export function enqueueJob({ type, libraryId, label, run }: JobRequest): LibraryJob {
	const queuedAt = new Date();
	let resolveFinished!: (job: LibraryJob) => void;
	const finished = new Promise<LibraryJob>((resolve) => (resolveFinished = resolve));
	const job: LibraryJob = $state({
		jobId: `${type}:${libraryId}:${queuedAt.getTime()}:${queuedSincePageLoad++}`,
		type,
		libraryId,
		label,
		status: 'pending',
		errors: [],
		scanFolders: 0,
		cancelRequested: false,
		queuedAt: queuedAt.toISOString(),
		startedAt: '',
		finishedAt: '',
		finished,
		resolveFinished,
		run,
		requestCancel: () => (job.cancelRequested = true)
	});
	queue.push(job);
	active.push(job);
	void runQueue();
	return job;
}

function finish(job: LibraryJob): void {
	job.finishedAt = new Date().toISOString();
	removeFrom(active, job);
	job.resolveFinished(job);
}

async function runJob(job: LibraryJob): Promise<void> {
	// A job dropped while its batch waited is not run.
	if (job.status !== 'pending') return;
	job.status = 'running';
	job.startedAt = new Date().toISOString();
	delete job.error;
	job.cancelRequested = false;
	try {
		job.result = await job.run(job);
		job.status = 'done';
	} catch (error) {
		job.status = 'failed';
		job.error = toError(error);
		throw error;
	} finally {
		finish(job);
	}
}

/**
 * Ends every job of the library, or of all of them when no id (or '') is given: a pending one never runs,
 * a running one is asked to stop and awaited, and so is any job they chain meanwhile. A dropped job ends
 * failed, so that nothing is chained after it.
 */
export async function stopJobs({ libraryId }: { libraryId?: string } = {}): Promise<void> {
	for (let jobs = listJobs({ libraryId }); jobs.length > 0; jobs = listJobs({ libraryId })) {
		for (const job of jobs) {
			if (job.status !== 'pending') {
				job.requestCancel();
				continue;
			}
			removeFrom(queue, job);
			job.status = 'failed';
			job.error = new Error('Stopped before it started');
			finish(job);
		}
		await Promise.all(jobs.map((job) => job.finished));
	}
}

async function runQueue(): Promise<void> {
	if (running) return;
	running = true;
	const batch = queue.filter((job) => job.status === 'pending');
	// A failed job is kept in its own record; the batch only has to go on to the next one.
	await mapAsync(batch, runJob, { strategy: BatchStrategy.collect });
	running = false;
	if (queue.some((job) => job.status === 'pending')) void runQueue();
}

/**
 * A library's pending and running jobs, or all of them when no id (or '') is given; read inside a reactive
 * context, the answer follows the queue. A filter of the one list rather than a list per library made on
 * first use: a list created while an effect reads it would not be tracked by that effect.
 */
export function listJobs({ libraryId }: { libraryId?: string } = {}): LibraryJob[] {
	return libraryId ? active.filter((job) => job.libraryId === libraryId) : active;
}

export function hasJobs(filter: { libraryId?: string } = {}): boolean {
	return listJobs(filter).length > 0;
}
