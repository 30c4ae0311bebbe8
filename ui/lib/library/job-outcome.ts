// A job's end as a promise that fails when the job failed, for screens that report what they started.
import { runWithErrorReporting } from '$lib/platform/error-reporting';
import type { LibraryJob } from '$lib/platform/jobs.svelte';

export async function jobResult<R>(job: LibraryJob): Promise<R> {
	await job.finished;
	if (job.status !== 'done') throw job.error ?? new Error(`${job.label} failed`);
	return job.result as R;
}

/** Starts a job and, when it fails, leaves a notice of the context with the job's error. */
export function runReportedJob(start: () => LibraryJob, context: string): Promise<void> {
	return runWithErrorReporting(() => jobResult(start()), { context });
}
