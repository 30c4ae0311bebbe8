// The add-folder screen as rendered: the form locked while another library's job runs, the picked folder
// granted and naming the library, a typed name kept, and the scan's success card with its usage event.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { clearLibraries, getLibrary } from '$lib/db/library-registry.svelte';
import { AnalyticsClient } from '$lib/platform/analytics';
import { hashId } from '$lib/platform/hash-id';
import { enqueueJob, listJobs } from '$lib/platform/jobs.svelte';
import { enqueueHeldJob } from '$lib/platform/test-jobs';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import Page from './+page.svelte';

const scan = vi.hoisted(() => ({ folders: 0 }));
vi.mock('$lib/ingest/library-sync', () => ({
	enqueueScanJob: ({ libraryId }: { libraryId: string }) =>
		enqueueJob({
			type: 'scan',
			libraryId,
			label: 'Scan folders',
			run: () => ({
				scanned: { albums: scan.folders },
				added: { albums: 0 },
				skipped: 0,
				missing: 0,
				resolved: 0
			})
		})
}));

let host: FakeHost;
let picked: string | null;
beforeEach(async () => {
	picked = '/home/u/Music/';
	host = installFakeHost({
		'plugin:dialog|open': () => picked,
		allow_folder: () => null,
		'plugin:secrets|delete': () => null
	});
	await clearLibraries();
});
afterEach(async () => {
	await Promise.all(listJobs().map((job) => job.finished));
	host.uninstall();
	vi.restoreAllMocks();
});

const input = (id: string) => document.getElementById(id) as HTMLInputElement;
const submit = () => screen.getByTestId('btn-filesystem-add-import') as HTMLButtonElement;

it('is locked while another library’s job runs', async () => {
	const { job, finish } = enqueueHeldJob({ type: 'ingest', libraryId: 'lib-other', label: 'Ingest' });
	await vi.waitFor(() => expect(job.status).toBe('running'));
	render(Page);
	expect(
		[screen.getByTestId('btn-browse-folder'), input('library-name'), submit()].map(
			(e) => (e as HTMLInputElement).disabled
		)
	).toEqual([true, true, true]);
	finish();
	await vi.waitFor(() =>
		expect((screen.getByTestId('btn-browse-folder') as HTMLButtonElement).disabled).toBe(false)
	);
});

it('names the library after the picked folder, scans it and reports the new library', async () => {
	const capture = vi.spyOn(AnalyticsClient, 'captureEvent').mockResolvedValue();
	render(Page);
	await fireEvent.click(screen.getByTestId('btn-browse-folder'));
	await vi.waitFor(() => expect(input('library-name').value).toBe('Music'));
	expect(input('folder-path').value).toBe('/home/u/Music/');
	expect(host.calls.find(({ cmd }) => cmd === 'plugin:dialog|open')?.args).toEqual({
		title: 'Select Music Folder',
		directory: true,
		multiple: false
	});
	expect(host.calls.find(({ cmd }) => cmd === 'allow_folder')?.args).toEqual({ path: '/home/u/Music/' });
	await fireEvent.click(submit());
	await vi.waitFor(() => expect(screen.getByTestId('scan-result').textContent).toBe('Found 0 folders.'));
	expect(capture).toHaveBeenCalledWith('filesystem_library_added', { library_type: 'filesystem' });
	expect(screen.queryByTestId('btn-filesystem-add-import')).toBeNull();
	expect(getLibrary(hashId('/home/u/Music/', 'filesystem')).friendlyName).toBe('Music');
});

it('keeps a typed name, and a cancelled pick changes nothing', async () => {
	render(Page);
	await fireEvent.input(input('library-name'), { target: { value: 'Records' } });
	picked = null;
	await fireEvent.click(screen.getByTestId('btn-browse-folder'));
	await vi.waitFor(() => expect(host.calls.some(({ cmd }) => cmd === 'plugin:dialog|open')).toBe(true));
	expect(input('folder-path').value).toBe('');
	picked = '/srv/jazz';
	await fireEvent.click(screen.getByTestId('btn-browse-folder'));
	await vi.waitFor(() => expect(input('folder-path').value).toBe('/srv/jazz'));
	expect(input('library-name').value).toBe('Records');
	expect(submit().disabled).toBe(false);
});
