// The add-library screens' one flow: create the library, scan it with a job, keep the job and its report.
// Whatever fails (the creation itself, or the scan job), the screen leaves its busy state with a notice.
import type { ScanReport } from '$lib/ingest/library-sync';
import { enqueueScanJob } from '$lib/ingest/library-sync';
import { runWithErrorReporting } from '$lib/platform/error-reporting';
import { hasJobs, type LibraryJob } from '$lib/platform/jobs.svelte';
import { jobResult } from './job-outcome';

export interface NewLibraryScanOptions {
	/** The error notices' context, such as "Add Folder". */
	context: string;
	/** Runs once the scan ended "done". */
	onScanned?: (report: ScanReport) => unknown;
}

export class NewLibraryScan {
	libraryId = $state('');
	scanJob = $state<LibraryJob>();
	scanReport = $state<ScanReport>();
	busy = $state(false);

	/** Edits wait while this screen works, once its scan is done, and while any job runs for its library
	 * (for any library before it has one). */
	get locked(): boolean {
		return this.scanReport !== undefined || this.busy || hasJobs({ libraryId: this.libraryId });
	}

	async createAndScan(
		create: () => string | Promise<string>,
		{ context, onScanned }: NewLibraryScanOptions
	): Promise<void> {
		await runWithErrorReporting(
			async () => {
				this.libraryId = await create();
				const job = enqueueScanJob({ libraryId: this.libraryId });
				this.scanJob = job;
				this.scanReport = await jobResult<ScanReport>(job);
				await onScanned?.(this.scanReport);
			},
			{ context, onStart: () => (this.busy = true), onFinally: () => (this.busy = false) }
		);
	}
}
