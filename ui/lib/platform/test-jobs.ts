// Test support: a library job that keeps running until the test ends it, as done or as failed.
import { enqueueJob, type JobRequest, type LibraryJob } from './jobs.svelte';

export function enqueueHeldJob(request: Omit<JobRequest, 'run'>): {
	job: LibraryJob;
	/** Ends the run once it has begun: done, or failed with `error`. */
	finish: (error?: Error) => void;
} {
	let end!: (error?: Error) => void;
	const job = enqueueJob({
		...request,
		run: () => new Promise<void>((resolve, reject) => (end = (error) => (error ? reject(error) : resolve())))
	});
	return { job, finish: (error) => end(error) };
}
