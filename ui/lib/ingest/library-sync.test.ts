// The start-up ingest: one ingest job per enabled library, once per page load; a failed ingest queues no
// enrichment.
import { expect, it, vi } from 'vitest';
import { addLibrary } from '$lib/db/library-registry.svelte';
import { listJobs, type LibraryJob } from '$lib/platform/jobs.svelte';
import { autoIngestLibraries } from './library-sync';

it('queues an ingest for each enabled library once, and nothing after a failed ingest', async () => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	addLibrary({ libraryId: 'on', type: 'dlna', enabled: true, importedAt: '2024-01-01 00:00' });
	addLibrary({ libraryId: 'off', type: 'dlna', enabled: false, importedAt: '2024-01-01 00:01' });
	autoIngestLibraries();
	autoIngestLibraries();
	const queued: LibraryJob[] = [...listJobs()];
	expect(queued.map(({ type, libraryId, label }) => ({ type, libraryId, label }))).toEqual([
		{ type: 'ingest', libraryId: 'on', label: 'Ingest metadata' }
	]);
	const finished = await queued[0].finished;
	expect(finished.status).toBe('failed');
	expect(finished.error?.message).toBe('Metadata ingestion is not available in this build yet');
	await Promise.resolve();
	expect(listJobs()).toEqual([]);
});
