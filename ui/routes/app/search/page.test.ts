// The search screen over a real (in-memory) database, the real registry and the real index: the rows
// for the URL's query, the hidden count and its button, and the empty-result block.
import 'fake-indexeddb/auto';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { FuzzySearch } from '$lib/search/fuzzy-search';
import { untilShown } from '$lib/test-waits';
import Page from './+page.svelte';

const location = vi.hoisted(() => ({ url: new URL('app://localhost/app/search') }));
vi.mock('$app/state', () => ({ page: location }));

beforeAll(() => {
	addLibrary({ libraryId: 'up', type: 'filesystem', enabled: true, pathAvailable: true });
	addLibrary({ libraryId: 'down', type: 'filesystem', enabled: true, pathAvailable: false });
});

beforeEach(async () => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	await clearAllTables();
	await db.albums.bulkPut([
		album('album-up', { libraryId: 'up', libraryIds: ['up'] }),
		album('album-down', { libraryId: 'down', libraryIds: ['down'] })
	]);
	FuzzySearch.clear();
	// The unreachable tracks have the shorter titles, so they rank first once shown.
	for (let i = 0; i < 25; i++) FuzzySearch.add(track(`up-${i}`, 'album-up', { title: `Blue Sky Over ${i}` }));
	for (let i = 0; i < 3; i++) FuzzySearch.add(track(`down-${i}`, 'album-down', { title: `Blue Azure ${i}` }));
});

afterEach(() => {
	ConnectivityState.override = undefined;
	vi.restoreAllMocks();
});

function open(q?: string) {
	location.url = new URL(`app://localhost/app/search${q === undefined ? '' : `?q=${encodeURIComponent(q)}`}`);
	return render(Page);
}

// Rows show once the screen has read the album map from the database, however long that read takes.
const shownRows = () => untilShown(() => screen.getAllByTestId('track-card'));

const rowTitles = () => screen.queryAllByTestId('track-title').map((title) => title.textContent);

describe('with rows', () => {
	it('shows the first 20 reachable hits and offers the hidden ones', async () => {
		open('blue');
		expect(await shownRows()).toHaveLength(20);
		expect(rowTitles().every((title) => title?.startsWith('Blue Sky Over'))).toBe(true);
		expect(screen.getByRole('heading', { name: 'Search results' })).toBeTruthy();
		const showHidden = screen.getByTestId('btn-show-remote');
		expect(showHidden.textContent?.trim()).toBe('Show hidden (3)');

		await fireEvent.click(showHidden);
		expect(ConnectivityState.override).toBe('online');
		expect(rowTitles()).toHaveLength(20);
		expect(rowTitles().slice(0, 3)).toEqual(['Blue Azure 0', 'Blue Azure 1', 'Blue Azure 2']);
		expect(screen.queryByTestId('btn-show-remote')).toBeNull();
	});

	it('offers nothing when no hit is hidden', async () => {
		open('sky');
		expect(await shownRows()).toHaveLength(20);
		expect(screen.queryByTestId('btn-show-remote')).toBeNull();
	});
});

describe('without rows', () => {
	it('shows nothing at all and runs no search for an empty query', () => {
		const search = vi.spyOn(FuzzySearch, 'search');
		const { container } = open();
		expect(container.textContent?.trim()).toBe('');
		expect(search).not.toHaveBeenCalled();
	});

	it('says nothing was found for a query without terms, with nothing to show', () => {
		open('?!');
		expect(screen.getByText('Nothing has been found :/')).toBeTruthy();
		expect(screen.queryByTestId('btn-show-remote-empty')).toBeNull();
	});

	it('names unreachable libraries when every hit is hidden, and shows them on request', async () => {
		open('azure');
		expect(await screen.findByText('Some libraries are unreachable')).toBeTruthy();
		await fireEvent.click(screen.getByTestId('btn-show-remote-empty'));
		expect(ConnectivityState.override).toBe('online');
		expect(rowTitles()).toEqual(['Blue Azure 0', 'Blue Azure 1', 'Blue Azure 2']);
	});

	it('offers remote content while forced offline, even with no hit at all', () => {
		ConnectivityState.override = 'offline';
		open('nothing-like-this');
		expect(screen.getByText('Nothing has been found :/')).toBeTruthy();
		expect(screen.getByTestId('btn-show-remote-empty').textContent?.trim()).toBe('Show remote content');
	});
});
