// The library detail screen's cards as rendered over the real job queue: the badge through a job's life,
// the Stop button, the folder counts once a run ends, the import button of a library never imported, the
// on/off switch, and the question before a deletion.
import 'fake-indexeddb/auto';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries, getLibrary, hasLibrary } from '$lib/db/library-registry.svelte';
import { clearAllTables } from '$lib/db/whole';
import { enqueueJob, listJobs } from '$lib/platform/jobs.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import LibraryActionsCard from './LibraryActionsCard.svelte';
import LibraryDangerZone from './LibraryDangerZone.svelte';
import LibraryDetailsCard from './LibraryDetailsCard.svelte';

const rebuilds = vi.hoisted(() => ({ count: 0 }));
vi.mock('$lib/search/rebuild', () => ({ rebuildSearchIndex: async () => ({ tracks: rebuilds.count++ }) }));
const navigation = vi.hoisted(() => ({ goto: vi.fn(async () => {}) }));
vi.mock('$app/navigation', () => navigation);
// The screen's actions run detached from their clicks; a test waits for them through these.
const actions = vi.hoisted(() => [] as Promise<unknown>[]);
vi.mock('$lib/platform/error-reporting', async (importOriginal) => {
	const real = await importOriginal<typeof import('$lib/platform/error-reporting')>();
	return {
		...real,
		runWithErrorReporting: (...args: Parameters<typeof real.runWithErrorReporting>) => {
			const run = real.runWithErrorReporting(...args);
			actions.push(run);
			return run;
		}
	};
});

let host: FakeHost;
let answer: boolean;
const held: (() => void)[] = [];

beforeEach(async () => {
	host = installFakeHost({
		'plugin:dialog|message': () => answer,
		'plugin:secrets|delete': () => null
	});
	await clearAllTables();
	await clearLibraries();
	rebuilds.count = 0;
	answer = false;
	actions.length = 0;
});
afterEach(async () => {
	held.splice(0).forEach((release) => release());
	await Promise.all(listJobs().map((job) => job.finished));
	host.uninstall();
});

/** A job that runs until released. */
function heldJob(type: string, libraryId: string) {
	let release!: () => void;
	const job = enqueueJob({
		type,
		libraryId,
		label: type,
		run: (self) =>
			new Promise<void>((resolve) => {
				release = resolve;
				if (self.cancelRequested) resolve();
			})
	});
	held.push(() => release?.());
	return { job, release: () => release() };
}

const badge = () => screen.getByTestId('library-job-badge').textContent?.trim();

describe('LibraryActionsCard', () => {
	it('waits behind another library, then scans with Stop, which turns to Stopping...', async () => {
		const { library } = await addLibrary({
			libraryId: 'lib-a',
			type: 'filesystem',
			enabled: true,
			importedAt: '2024-01-01 10:00'
		});
		render(LibraryActionsCard, { library });
		expect(badge()).toBe('Idle');
		const other = heldJob('ingest', 'lib-b');
		const own = heldJob('scan', 'lib-a');
		await vi.waitFor(() => expect(badge()).toBe('Waiting'));
		expect(screen.queryByTestId('btn-stop-job')).toBeNull();
		expect((screen.getByTestId('btn-library-refresh') as HTMLButtonElement).disabled).toBe(true);
		other.release();
		await vi.waitFor(() => expect(badge()).toBe('Scanning'));
		await fireEvent.click(screen.getByTestId('btn-stop-job'));
		expect(screen.getByTestId('btn-stop-job').textContent?.trim()).toBe('Stopping...');
		expect((screen.getByTestId('btn-stop-job') as HTMLButtonElement).disabled).toBe(true);
		expect(own.job.cancelRequested).toBe(true);
		own.release();
		await own.job.finished;
		await vi.waitFor(() => expect(screen.getByTestId('library-progress-section')).toBeTruthy());
		expect(badge()).toBe('Idle');
		await fireEvent.click(screen.getByRole('button', { name: 'OK' }));
		expect(screen.queryByTestId('library-progress-section')).toBeNull();
	});

	it('offers only Import to a library never imported, and no last-updated row', async () => {
		const { library } = await addLibrary({ libraryId: 'lib-new', type: 'filesystem', enabled: true });
		render(LibraryActionsCard, { library });
		expect(screen.getAllByRole('button').map((button) => button.textContent?.trim())).toEqual(['Import']);
		expect(screen.queryByTestId('library-job-badge')).toBeNull();
	});
});

describe('LibraryDetailsCard', () => {
	it('shows Disabled while off, stores the switch and rebuilds the index each time', async () => {
		addLibrary({ libraryId: 'lib-a', type: 'filesystem', enabled: false, rootPath: '/music' });
		render(LibraryDetailsCard, { library: getLibrary('lib-a') });
		expect(screen.getByTestId('library-disabled')).toBeTruthy();
		await fireEvent.click(screen.getByTestId('library-enabled-toggle'));
		await vi.waitFor(() => expect(rebuilds.count).toBe(1));
		expect(getLibrary('lib-a').enabled).toBe(true);
		expect(JSON.parse(localStorage.getItem('library:lib-a')!).enabled).toBe(true);
		expect(screen.getByTestId('root-path').textContent).toBe('/music');
	});

	it('stores a new name once the edit is committed', async () => {
		addLibrary({ libraryId: 'lib-a', type: 'dlna', enabled: false, friendlyName: 'Old', ip: '10.0.0.2' });
		render(LibraryDetailsCard, { library: getLibrary('lib-a') });
		const input = screen.getByTestId('library-name-input') as HTMLInputElement;
		await fireEvent.input(input, { target: { value: 'Den Server' } });
		await fireEvent.change(input);
		expect(JSON.parse(localStorage.getItem('library:lib-a')!).friendlyName).toBe('Den Server');
		expect((screen.getByTestId('library-lan-ip-input') as HTMLInputElement).value).toBe('10.0.0.2');
	});

	it.each([
		[true, 'The password of this share could not be kept.', '/app/library/new/smb?library=smb-a'],
		[false, null, null]
	])('with the password not kept %s, asks for it again on the form of the share', (notKept, text, href) => {
		addLibrary({ libraryId: 'smb-a', type: 'smb', enabled: true, host: 'nas', share: 'music' });
		if (notKept) getLibrary('smb-a').passwordNotKept = true;
		render(LibraryDetailsCard, { library: getLibrary('smb-a') });
		const notice = screen.queryByTestId('library-password-not-kept');
		expect(notice?.querySelector('span')?.textContent ?? null).toBe(text);
		expect(screen.queryByTestId('btn-enter-password-again')?.getAttribute('href') ?? null).toBe(href);
	});
});

describe('LibraryDangerZone', () => {
	it.each([
		[false, 1],
		[true, 0]
	])('deletes after the answer %s only, leaving for the list first', async (yes, left) => {
		answer = yes;
		addLibrary({ libraryId: 'lib-a', type: 'filesystem', enabled: true });
		render(LibraryDangerZone, { libraryId: 'lib-a' });
		await fireEvent.click(screen.getByTestId('btn-delete-library'));
		expect(actions).toHaveLength(1);
		await actions[0];
		expect(host.calls.filter(({ cmd }) => cmd === 'plugin:dialog|message')).toHaveLength(1);
		expect(rebuilds.count).toBe(1 - left);
		expect(hasLibrary('lib-a')).toBe(left === 1);
		expect(navigation.goto.mock.calls.length > 0).toBe(yes);
		navigation.goto.mockClear();
	});
});
