// The album header over a real (in-memory) IndexedDB: facts and badges, the More/Less toggle with the
// maintenance panel, and the "Resolve" choice of a source with none, one or several usable folders.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { FolderState } from '$lib/db/records';
import { album, folder, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import AlbumHeader from './AlbumHeader.svelte';

const handlers = () => ({
	onresync: vi.fn(),
	onresolve: vi.fn(),
	onenrich: vi.fn(),
	oncoverdownload: vi.fn()
});
const needsSource = { resolutionStatus: 'manual-resolution-needed' as const };

// The engine's animations, reduced to their end: the source sheet slides in and out through them.
function finishAtOnce() {
	const animation = { onfinish: null as (() => void) | null, effect: null, cancel() {}, currentTime: 0 };
	setTimeout(() => animation.onfinish?.());
	return animation as unknown as Animation;
}

// Offline for the whole file (each file has its own page state): the cover views show their placeholder
// instead of fetching, also in the cover reads that finish after their case or after the file.
ConnectivityState.override = 'offline';

beforeEach(async () => {
	await clearAllTables();
	HTMLElement.prototype.animate = finishAtOnce;
	vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
	// Unmounted first: the screens follow the registry and database that the steps below clear.
	cleanup();
	delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
	vi.restoreAllMocks();
});

describe('facts and badges', () => {
	it.each([
		[
			'one disc and two tracks',
			{ year: 2001, disks: 1, duration: 600 },
			[track('t1', 'a1', { codec: 'FLAC' }), track('t2', 'a1')],
			'2001•2 tracks•10 min',
			['FLAC', 'lp', 'studio', '1 disc']
		],
		[
			'two discs and no tracks',
			{ year: undefined, disks: 2, duration: 0 },
			[],
			'0 tracks•0 min',
			['lp', 'studio', '2 discs']
		]
	])('an album with %s', (_, fields, tracks, facts, badges) => {
		render(AlbumHeader, { album: album('a1', fields), tracks, ...handlers() });
		const info = document.getElementById('album-info')!;
		expect(info.querySelector('p')?.textContent?.replace(/\s+/g, '')).toBe(facts.replace(/\s+/g, ''));
		expect([...info.querySelectorAll('.badge')].map((b) => b.textContent?.trim())).toEqual(badges);
		expect(screen.getByTestId('album-page-artist').getAttribute('href')).toBe('/app/artist/artist-1');
		expect(screen.queryByText('Resolve')).toBeNull();
	});
});

it('opens and closes the maintenance panel', async () => {
	render(AlbumHeader, { album: album('a1'), tracks: [], ...handlers() });
	const toggle = screen.getByTestId('advanced-toggle');
	expect([toggle.textContent?.trim(), toggle.getAttribute('aria-expanded')]).toEqual(['More', 'false']);
	expect(screen.queryByTestId('album-advanced-panel')).toBeNull();
	await fireEvent.click(toggle);
	expect([toggle.textContent?.trim(), toggle.getAttribute('aria-expanded')]).toEqual(['Less', 'true']);
	expect(screen.getByTestId('album-advanced-panel')).toBeTruthy();
	await fireEvent.click(toggle);
	expect(screen.queryByTestId('album-advanced-panel')).toBeNull();
});

describe('resolve', () => {
	const sourceIds = ['dlna::lib-b::one', 'dlna::lib-c::two', 'dlna::lib-d::gone'];
	const record = album('a1', { ...needsSource, sourceIds });

	it('re-builds at once from the only usable source', async () => {
		await db.folders.bulkPut([folder(sourceIds[0]), folder(sourceIds[2], { state: FolderState.missing })]);
		const calls = handlers();
		render(AlbumHeader, { album: record, tracks: [], ...calls });
		await fireEvent.click(screen.getByText('Resolve'));
		await vi.waitFor(() =>
			expect(calls.onresolve).toHaveBeenCalledWith({ sourceId: sourceIds[0], libraryId: 'lib-b' })
		);
		expect(screen.queryByTestId('album-resolve-empty')).toBeNull();
		expect(screen.queryAllByTestId('album-resolve-path')).toEqual([]);
	});

	it('says so when no source is left', async () => {
		render(AlbumHeader, { album: record, tracks: [], ...handlers() });
		await fireEvent.click(screen.getByText('Resolve'));
		expect(await screen.findByTestId('album-resolve-empty')).toBeTruthy();
		expect(screen.getByText(record.title, { selector: 'h2' })).toBeTruthy();
	});

	it('offers several sources and re-builds from the chosen one', async () => {
		await db.folders.bulkPut([folder(sourceIds[0]), folder(sourceIds[1])]);
		const calls = handlers();
		render(AlbumHeader, { album: record, tracks: [], ...calls });
		await fireEvent.click(screen.getByText('Resolve'));
		const paths = await screen.findAllByTestId('album-resolve-path');
		expect(paths.map((p) => p.textContent)).toEqual(['/music/one', '/music/two']);
		await fireEvent.click(screen.getByRole('button', { name: `Resolve ${record.title} from lib-c` }));
		expect(calls.onresolve).toHaveBeenCalledWith({ sourceId: sourceIds[1], libraryId: 'lib-c' });
		await vi.waitFor(() => expect(screen.queryAllByTestId('album-resolve-path')).toEqual([]));
	});
});
