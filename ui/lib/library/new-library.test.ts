// The add-library flow over the real job queue: the scan's report on success, and a screen that is never
// left busy when the creation or the scan fails.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorList } from '$lib/platform/error-list.svelte';
import { enqueueJob } from '$lib/platform/jobs.svelte';
import { NewLibraryScan } from './new-library.svelte';

const scan = vi.hoisted(() => ({ run: (() => undefined) as () => unknown }));
vi.mock('$lib/ingest/library-sync', () => ({
	enqueueScanJob: ({ libraryId }: { libraryId: string }) =>
		enqueueJob({ type: 'scan', libraryId, label: 'Scan folders', run: () => scan.run() })
}));

afterEach(() => errorList.clear());

const report = { scanned: { albums: 3 }, added: { albums: 3 }, skipped: 0, missing: 0, resolved: 0 };

describe('NewLibraryScan', () => {
	it('is busy and locked while the scan runs, then keeps its report and stays locked', async () => {
		let finish!: () => void;
		scan.run = () => new Promise((resolve) => (finish = () => resolve(report)));
		const flow = new NewLibraryScan();
		const onScanned = vi.fn();
		const done = flow.createAndScan(() => 'filesystem-1', { context: 'Add Folder', onScanned });
		await vi.waitFor(() => expect(flow.scanJob?.status).toBe('running'));
		expect([flow.busy, flow.locked, flow.libraryId]).toEqual([true, true, 'filesystem-1']);
		finish();
		await done;
		expect(flow.busy).toBe(false);
		expect(flow.scanReport).toEqual(report);
		expect(flow.locked).toBe(true);
		expect(onScanned).toHaveBeenCalledWith(report);
		expect(errorList.list).toEqual([]);
	});

	it.each([
		[
			'the creation fails',
			() => {
				throw new Error('Secret store locked');
			},
			() => report,
			'ADD FOLDER | Secret store locked'
		],
		[
			'the scan job fails',
			() => 'filesystem-2',
			() => Promise.reject(new Error('Permission denied: /music')),
			'ADD FOLDER | Permission denied: /music'
		]
	])('ends busy with a notice when %s, and unlocks the form', async (_, create, run, message) => {
		scan.run = run;
		const flow = new NewLibraryScan();
		const onScanned = vi.fn();
		await flow.createAndScan(create, { context: 'Add Folder', onScanned });
		expect([flow.busy, flow.locked, flow.scanReport]).toEqual([false, false, undefined]);
		expect(errorList.list.map((notice) => notice.message)).toEqual([message]);
		expect(onScanned).not.toHaveBeenCalled();
	});
});
