// The album screen as a whole over a real (in-memory) IndexedDB: its track list or the empty text, the
// syncing display while a re-read runs, and one notice for an album whose library is not registered.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { reimportAlbum } from '$lib/ingest';
import { errorList } from '$lib/platform/error-list.svelte';
import { listJobs } from '$lib/platform/jobs.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { untilShown } from '$lib/test-waits';
import AlbumPage from './+page.svelte';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$lib/ingest', () => ({ reimportAlbum: vi.fn(), resolveAlbumSource: vi.fn() }));

type PageData = { album: ReturnType<typeof album>; tracks: ReturnType<typeof track>[] };
const renderPage = (data: PageData) => render(AlbumPage, { data } as never);

let host: FakeHost;
// Offline for the whole file (each file has its own page state): the cover views show their placeholder
// instead of fetching, also in the cover reads that finish after their case or after the file.
ConnectivityState.override = 'offline';

beforeEach(async () => {
	await clearAllTables();
	host = installFakeHost({ 'plugin:secrets|delete': () => null });
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	addLibrary({ libraryId: 'lib-a', type: 'filesystem', enabled: true, pathAvailable: true });
});
afterEach(async () => {
	// A re-ingest's enrichment runs on in the job queue after the screen shows the re-read album; it ends
	// in its own case, not in whichever case a loaded machine reaches by then.
	await Promise.all(listJobs().map((job) => job.finished));
	// Unmounted first: the screens follow the registry and database that the steps below clear.
	cleanup();
	await clearLibraries();
	host.uninstall();
	errorList.clear();
	vi.restoreAllMocks();
});

it('lists the tracks, numbered, without album links', () => {
	const tracks = [
		track('t1', 'a1', { title: 'First' }),
		track('t2', 'a1', { title: 'Second', track: { no: 2, of: 2 } })
	];
	renderPage({ album: album('a1'), tracks });
	expect(screen.getAllByTestId('track-title').map((t) => t.textContent)).toEqual(['First', 'Second']);
	expect(document.querySelector('[data-testid=track-card] a[href^="/app/album/"]')).toBeNull();
	expect(errorList.list).toEqual([]);
});

it('says that an album without tracks has none', () => {
	renderPage({ album: album('a1', { tracks: 0 }), tracks: [] });
	expect(screen.getByText('No tracks found for this album.')).toBeTruthy();
});

it('shows the syncing display while a re-ingest runs, then the re-read tracks', async () => {
	let finish!: (value: PageData) => void;
	vi.mocked(reimportAlbum).mockImplementationOnce(
		() => new Promise((resolve) => (finish = resolve as never))
	);
	renderPage({ album: album('a1'), tracks: [track('t1', 'a1', { title: 'Old' })] });
	await fireEvent.click(screen.getByTestId('advanced-toggle'));
	await fireEvent.click(screen.getByText('Re-ingest file metadata'));
	expect(screen.getByText('Syncing...')).toBeTruthy();
	expect(screen.queryByTestId('track-card')).toBeNull();
	expect(screen.queryByRole('button', { name: 'Play' })).toBeNull();
	expect(screen.getByTestId('album-advanced-panel')).toBeTruthy();
	finish({ album: album('a1'), tracks: [track('n1', 'a1', { title: 'New' })] });
	expect(await untilShown(() => screen.getByText('New'))).toBeTruthy();
	expect(screen.queryByText('Syncing...')).toBeNull();
});

it('shows an album of an unregistered library, not playable, with one notice', () => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
	renderPage({ album: album('a1', { title: 'Orphan', libraryId: 'ghost' }), tracks: [track('t1', 'a1')] });
	expect(screen.getByRole('heading', { name: 'Orphan' })).toBeTruthy();
	const plays = screen.getAllByRole('button', { name: 'Play' }) as HTMLButtonElement[];
	expect(plays.map((play) => play.disabled)).toEqual([true, true]);
	addLibrary({ libraryId: 'other', type: 'dlna', enabled: true });
	expect(errorList.list.map((notice) => notice.message.split(' url:')[0])).toEqual([
		'CRITICAL | Library not found | id: ghost'
	]);
});

it('starts afresh, panel closed, when the route moves to another album', async () => {
	const view = renderPage({ album: album('a1', { title: 'First' }), tracks: [] });
	await fireEvent.click(screen.getByTestId('advanced-toggle'));
	expect(screen.getByTestId('album-advanced-panel')).toBeTruthy();
	await view.rerender({
		data: { album: album('a2', { title: 'Second' }), tracks: [track('s1', 'a2')] }
	} as never);
	expect(screen.getByRole('heading', { name: 'Second' })).toBeTruthy();
	expect(screen.getAllByTestId('track-card')).toHaveLength(1);
	expect(screen.queryByTestId('album-advanced-panel')).toBeNull();
});
