// The browse album grid: a whole list is shown as it is, a paged collection reads on while its end is in view.
import 'fake-indexeddb/auto';
import { render, screen } from '@testing-library/svelte';
import { afterAll, afterEach, beforeAll, expect, it, vi } from 'vitest';
import { album } from '$lib/db/test-rows';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import AlbumGrid from './AlbumGrid.svelte';
import { numberFrom } from './indexed';
import { PagedAlbums } from './paged-albums.svelte';

vi.mock('$lib/playback', () => ({ playNow: vi.fn(), enqueueSongs: vi.fn() }));

// Offline, the covers show their placeholders without fetching anything.
beforeAll(() => (ConnectivityState.override = 'offline'));
afterAll(() => (ConnectivityState.override = undefined));
afterEach(() => vi.unstubAllGlobals());

const titles = () => screen.queryAllByTestId('album-title-link').map((link) => link.textContent);

it('shows a whole list without asking for more', () => {
	const { container } = render(AlbumGrid, { albums: [album('a'), album('b')], testId: 'liked-albums' });
	expect(titles()).toEqual(['a', 'b']);
	expect(screen.getByTestId('liked-albums')).toBeTruthy();
	expect(container.querySelector('.h-1')).toBeNull();
});

it('reads the next page of a paged collection while its end is in view', async () => {
	// The end of the grid is always in view, as in a window taller than one page.
	vi.stubGlobal(
		'IntersectionObserver',
		class {
			constructor(private readonly callback: IntersectionObserverCallback) {}
			observe() {
				this.callback([{ isIntersecting: true } as IntersectionObserverEntry], this as never);
			}
			disconnect() {}
		}
	);
	const pages = [
		{ items: numberFrom(0, [album('a'), album('b')]), hasMore: true },
		{ items: numberFrom(2, [album('c')]), hasMore: false }
	];
	const grid = new PagedAlbums();
	grid.start(
		(offset) => Promise.resolve(pages[offset / 2]),
		() => Promise.resolve(3)
	);
	render(AlbumGrid, { albums: grid, testId: 'collection-albums' });
	await vi.waitFor(() => expect(titles()).toEqual(['a', 'b', 'c']));
	expect(screen.getByTestId('collection-albums')).toBeTruthy();
});
