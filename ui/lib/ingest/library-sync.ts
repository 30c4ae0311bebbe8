// The background jobs of one library's ingestion and enrichment, and the one ingest of every enabled
// library at start-up. Reading tags comes with the ingestion work; until then the ingest job's run fails
// with the not-built text and the job queue records it as a failed job.
import { listLibraries } from '$lib/db/library-registry.svelte';
import { runEnrichJob } from '$lib/musicbrainz/enrich';
import { enqueueJob, type LibraryJob } from '$lib/platform/jobs.svelte';
import { notBuilt } from '$lib/platform/not-built';

export function enqueueEnrichJob({ libraryId }: { libraryId: string }): LibraryJob {
	return enqueueJob({
		type: 'enrich',
		libraryId,
		label: 'MusicBrainz enrichment',
		run: runEnrichJob
	});
}

export function enqueueIngestJob({
	libraryId,
	chainEnrich = false
}: {
	libraryId: string;
	chainEnrich?: boolean;
}): LibraryJob {
	const job = enqueueJob({
		type: 'ingest',
		libraryId,
		label: 'Ingest metadata',
		run: () => notBuilt('Metadata ingestion')
	});
	if (chainEnrich) {
		void job.finished.then(({ status }) => {
			if (status === 'done') enqueueEnrichJob({ libraryId });
		});
	}
	return job;
}

let autoIngested = false;

export function autoIngestLibraries(): void {
	if (autoIngested) return;
	autoIngested = true;
	for (const { libraryId } of listLibraries({ disabled: false })) {
		enqueueIngestJob({ libraryId, chainEnrich: true });
	}
}
