// The library components as rendered: the availability dot's states and tooltips, the insights' dashes,
// the folder counts' link to the failed imports, the job issues and their copy, and the LAN search for a
// library's own server, and what an add-library screen shows under its form while and after it scans.
import 'fake-indexeddb/auto';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries, getLibrary } from '$lib/db/library-registry.svelte';
import { db } from '$lib/db/database';
import { FolderSyncStatus } from '$lib/db/records';
import { album, folder, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { errorList } from '$lib/platform/error-list.svelte';
import { enqueueJob, listJobs } from '$lib/platform/jobs.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { enqueueHeldJob } from '$lib/platform/test-jobs';
import { untilShown } from '$lib/test-waits';
import AvailabilityDot from './AvailabilityDot.svelte';
import LibraryAddressFields from './LibraryAddressFields.svelte';
import LibraryFolderStats from './LibraryFolderStats.svelte';
import LibraryInsights from './LibraryInsights.svelte';
import LibraryJobIssues from './LibraryJobIssues.svelte';
import { NewLibraryScan } from './new-library.svelte';
import NewLibraryScanResult from './NewLibraryScanResult.svelte';

const lan = vi.hoisted(() => ({
	scan: (async () => {}) as (libraryId: string, onFound: (ip: string) => unknown) => Promise<void>
}));
vi.mock('$lib/playback/network-scan', () => ({
	scanForLibraryServer: (libraryId: string, onFound: (ip: string) => unknown) => lan.scan(libraryId, onFound)
}));

let host: FakeHost;
beforeEach(async () => {
	host = installFakeHost({ 'plugin:secrets|delete': () => null });
	await clearAllTables();
	await clearLibraries();
	errorList.clear();
});
afterEach(async () => {
	vi.useRealTimers();
	await Promise.all(listJobs().map((job) => job.finished));
	host.uninstall();
	vi.unstubAllGlobals();
});

describe('AvailabilityDot', () => {
	it.each([
		[true, 'md', undefined, 'online', 'Accessible', true],
		[false, 'md', undefined, 'offline', 'Not accessible', true],
		[undefined, 'md', undefined, 'unknown', 'Not yet checked', true],
		[undefined, 'sm', undefined, 'unknown', 'Not yet checked', false],
		[true, 'sm', true, 'online', 'Accessible', true]
	] as const)(
		'available %s, size %s, tooltip %s: %s "%s", tooltip shown %s',
		(available, size, tooltip, state, title, tip) => {
			const { container } = render(AvailabilityDot, { available, size, tooltip });
			const dot = screen.getByTestId('availability-dot');
			expect([dot.dataset.state, dot.getAttribute('aria-label')]).toEqual([state, title]);
			expect(container.querySelector('.tooltip')?.getAttribute('data-tip') ?? null).toBe(tip ? title : null);
		}
	);
});

describe('LibraryInsights', () => {
	it('shows "-" for no artists, covers or offline copies, but 0 albums and tracks', async () => {
		render(LibraryInsights, { libraryId: 'lib-a' });
		await untilShown(() => expect(screen.getByTestId('insight-albums').textContent).toBe('0'));
		const shown = (id: string) => screen.getByTestId(id).textContent?.trim();
		expect(['insight-tracks', 'insight-artists', 'insight-covers', 'insight-downloads'].map(shown)).toEqual([
			'0',
			'-',
			'-',
			'-'
		]);
		expect(screen.getByTestId('btn-library-browse').getAttribute('href')).toBe('/app/browse/library/lib-a');
	});

	it('counts one library’s albums by format, enrichment and resolution, and follows the tables', async () => {
		await db.albums.bulkPut([
			album('A', { format: 'ep', musicbrainz: { status: 'matched', matchedAt: '' } }),
			album('B', {
				resolutionStatus: 'manual-resolution-needed',
				musicbrainz: { status: 'tagged', matchedAt: '' }
			}),
			album('C', { libraryId: 'lib-b', libraryIds: ['lib-b'] })
		]);
		await db.tracks.bulkPut([track('t1', 'A'), track('t2', 'B'), track('t3', 'C')]);
		render(LibraryInsights, { libraryId: 'lib-a' });
		await untilShown(() => expect(screen.getByTestId('insight-albums').textContent).toBe('2'));
		const shown = (id: string) => screen.getByTestId(id).textContent?.replace(/\s+/g, ' ').trim();
		expect(
			[
				'insight-tracks',
				'insight-artists',
				'insight-formats',
				'insight-manual-resolution',
				'insight-enrichment'
			].map(shown)
		).toEqual(['2', '1', '1 / 1 / 0', '1', '1 / 1']);
		expect(screen.getByTestId('insight-manual-resolution').className).toContain('text-warning');
		await db.albums.put(album('D', { format: 'single' }));
		await untilShown(() => expect(screen.getByTestId('insight-albums').textContent).toBe('3'));
		expect(shown('insight-formats')).toBe('1 / 1 / 1');
	});
});

describe('LibraryFolderStats', () => {
	it.each([
		[0, null],
		[3, '/app/browse/ingest-failed/lib-a']
	])('%i failed folders link to %s', async (failed, href) => {
		await db.folders.bulkPut([
			folder('filesystem::lib-a::/ok', { synced: FolderSyncStatus.COMPLETE }),
			folder('filesystem::lib-a::/gone', { synced: FolderSyncStatus.QUICK, state: 'missing' }),
			...Array.from({ length: failed }, (_, i) =>
				folder(`filesystem::lib-a::/bad${i}`, { synced: FolderSyncStatus.FAILED })
			)
		]);
		render(LibraryFolderStats, { libraryId: 'lib-a' });
		await untilShown(() => expect(screen.getByTestId('ingest-failed').textContent).toBe(String(failed)));
		expect(screen.getByTestId('ingest-failed').getAttribute('href')).toBe(href);
		expect(screen.getByTestId('folder-active').textContent).toBe(String(failed + 1));
		expect(screen.getByTestId('folder-missing').className).toContain('text-warning');
		expect(screen.getByTestId('ingest-quick').textContent).toBe('1');
	});
});

describe('LibraryJobIssues', () => {
	it('shows the job’s error and its import warnings, and copies them all', async () => {
		const writeText = vi.fn(() => Promise.resolve());
		vi.stubGlobal('navigator', { clipboard: { writeText } });
		const job = enqueueJob({
			type: 'ingest',
			libraryId: 'lib-a',
			label: 'Ingest metadata',
			run: (self) => {
				self.errors.push({ sourceId: 'one', content: 'Bad tag' }, 'Read failed: two');
				throw new Error('No folder could be read: 2 failed');
			}
		});
		await job.finished;
		render(LibraryJobIssues, { job });
		expect(screen.getByTestId('job-error').textContent?.trim()).toBe('No folder could be read: 2 failed');
		expect(screen.getByTestId('job-warnings').textContent).toContain('2 issues encountered during import.');
		// The copied tip's moment on a clock of the test's own: on the real one, a loaded machine could
		// spend it before the tip was looked at.
		vi.useFakeTimers();
		await fireEvent.click(screen.getByRole('button', { name: 'Copy Import Errors' }));
		expect(writeText).toHaveBeenCalledWith(
			'{\n  "sourceId": "one",\n  "content": "Bad tag"\n}\n---\nRead failed: two'
		);
		const tooltip = () => screen.getByRole('button', { name: 'Copy Import Errors' }).parentElement!;
		expect(tooltip().className).toContain('tooltip-open');
		vi.advanceTimersByTime(1999);
		flushSync();
		expect(tooltip().className).toContain('tooltip-open');
		vi.advanceTimersByTime(1);
		flushSync();
		expect(tooltip().className).not.toContain('tooltip-open');
	});
});

describe('LibraryAddressFields', () => {
	it('fills in and stores the address of the server that answers for the library', async () => {
		addLibrary({ libraryId: 'uuid:shelf', type: 'dlna', enabled: true, ip: '10.0.0.9' });
		let finish!: () => void;
		lan.scan = async (libraryId, onFound) => {
			expect(libraryId).toBe('uuid:shelf');
			await onFound('192.168.1.20');
			await new Promise<void>((resolve) => (finish = resolve));
		};
		render(LibraryAddressFields, { libraryId: 'uuid:shelf', ip: '10.0.0.9' });
		const button = screen.getByTestId('btn-library-lan-scan') as HTMLButtonElement;
		await fireEvent.click(button);
		await vi.waitFor(() =>
			expect((screen.getByTestId('library-lan-ip-input') as HTMLInputElement).value).toBe('192.168.1.20')
		);
		expect(button.disabled).toBe(true);
		expect(getLibrary('uuid:shelf').ip).toBe('192.168.1.20');
		expect(JSON.parse(localStorage.getItem('library:uuid:shelf')!).ip).toBe('192.168.1.20');
		finish();
		await vi.waitFor(() => expect(button.disabled).toBe(false));
	});

	it('reports a failed search as a notice and offers no search without a library id', async () => {
		lan.scan = async () => {
			throw new Error('SSDP send failed');
		};
		render(LibraryAddressFields, { libraryId: 'uuid:shelf' });
		await fireEvent.click(screen.getByTestId('btn-library-lan-scan'));
		await vi.waitFor(() =>
			expect(errorList.list.map((notice) => notice.message)).toEqual(['LIBRARY SCAN | SSDP send failed'])
		);
		render(LibraryAddressFields, {});
		expect(screen.getAllByTestId('btn-library-lan-scan')).toHaveLength(1);
	});
});

describe('NewLibraryScanResult', () => {
	it('shows the running scan, then its issues, and the finished scan’s card only once there is a report', async () => {
		const flow = new NewLibraryScan();
		const { job, finish } = enqueueHeldJob({ type: 'scan', libraryId: 'lib-a', label: 'Scan folders' });
		flow.libraryId = 'lib-a';
		flow.scanJob = job;
		render(NewLibraryScanResult, { flow });
		await vi.waitFor(() =>
			expect(screen.getByTestId('library-job-progress').textContent).toContain('Scan folders')
		);
		expect(screen.queryByTestId('scan-complete')).toBeNull();
		finish(new Error('Permission denied: /music'));
		await vi.waitFor(() =>
			expect(screen.getByTestId('job-error').textContent?.trim()).toBe('Permission denied: /music')
		);
		expect(screen.queryByTestId('library-job-progress')).toBeNull();
		flow.scanReport = { scanned: { albums: 3 }, added: { albums: 3 }, skipped: 0, missing: 0, resolved: 0 };
		await vi.waitFor(() => expect(screen.getByTestId('scan-result').textContent).toBe('Found 3 folders.'));
	});
});
