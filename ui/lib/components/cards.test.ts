// Album and category cards: their links and test identifiers, what the album buttons hand to playback
// and likes without opening the album, and a category card's enabled and disabled forms.
import 'fake-indexeddb/auto';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { isLiked, toggleLike } from '$lib/db/likes';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import AlbumCard from './AlbumCard.svelte';
import CategoryCard from './CategoryCard.svelte';

const playback = vi.hoisted(() => ({ playNow: vi.fn(), enqueueSongs: vi.fn() }));
vi.mock('$lib/playback', () => playback);
const goto = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto }));

// Offline, the cover view shows its placeholder without fetching anything.
beforeAll(() => (ConnectivityState.override = 'offline'));
afterAll(() => (ConnectivityState.override = undefined));
beforeEach(async () => {
	await clearAllTables();
	vi.clearAllMocks();
});

describe('AlbumCard', () => {
	const item = album('album-7', {
		title: 'Blue Train',
		albumartist: 'J. C.',
		artistId: 'artist-9',
		year: 1957,
		tracks: 5
	});

	it('links the cover and title to the album and the artist line to the artist', () => {
		const { container } = render(AlbumCard, { item });
		expect(container.querySelector('.aspect-square > a')!.getAttribute('href')).toBe('/app/album/album-7');
		expect(screen.getByTestId('album-title-link').getAttribute('href')).toBe('/app/album/album-7');
		expect(screen.getByTestId('album-title-link').textContent).toBe('Blue Train');
		expect(screen.getByTestId('album-artist-link').getAttribute('href')).toBe('/app/artist/artist-9');
		expect(screen.getByTestId('cover-overlay').textContent).toContain('5 Tracks');
	});

	it.each([
		[{}, true, false, true],
		[{ showArtist: false, showYear: true, showOverlay: false }, false, true, false]
	])('with %o shows artist %s, year %s, overlay %s', (props, artist, year, overlay) => {
		render(AlbumCard, { item, ...props });
		expect(screen.queryByTestId('album-artist-link') !== null).toBe(artist);
		expect(screen.queryByText('1957') !== null).toBe(year);
		expect(screen.queryByTestId('cover-overlay') !== null).toBe(overlay);
	});

	it('says Tracks with nothing before it when the count is absent', () => {
		render(AlbumCard, { item: { ...item, tracks: undefined } });
		expect(screen.getByTestId('cover-overlay').textContent?.trim().startsWith('Tracks')).toBe(true);
	});

	it.each([
		['Play album', 'playNow'],
		['Enqueue album', 'enqueueSongs']
	] as const)('%s hands the album tracks in order to %s, never opening the album', async (label, call) => {
		await db.tracks.bulkPut([
			track('track-2', 'album-7', { track: { no: 2, of: 2 } }),
			track('track-1', 'album-7', { track: { no: 1, of: 2 } }),
			track('track-x', 'album-other')
		]);
		const reached = vi.fn();
		const { container } = render(AlbumCard, { item });
		container.addEventListener('click', reached);
		const link = container.querySelector('.aspect-square > a')!;
		link.addEventListener('click', reached);
		await fireEvent.click(screen.getByRole('button', { name: label }));
		await vi.waitFor(() => expect(playback[call]).toHaveBeenCalledOnce());
		const [songs, ...options] = playback[call].mock.calls[0];
		expect(songs.map((song: { trackId: string }) => song.trackId)).toEqual(['track-1', 'track-2']);
		expect(options).toEqual([]);
		expect(reached).not.toHaveBeenCalled();
	});

	it('likes and unlikes the album, following likes made elsewhere, without opening it', async () => {
		const reached = vi.fn();
		const { container } = render(AlbumCard, { item });
		container.addEventListener('click', reached);
		await fireEvent.click(await screen.findByRole('button', { name: 'Like' }));
		await screen.findByRole('button', { name: 'Unlike' });
		expect(await isLiked({ itemId: 'album-7', type: 'album' })).toBe(true);
		await toggleLike({ itemId: 'album-7', type: 'album' });
		await screen.findByRole('button', { name: 'Like' });
		expect(reached).not.toHaveBeenCalled();
	});
});

describe('CategoryCard', () => {
	const category = { name: 'Jazz', subtitle: '', color: 'bg-blue-500', path: '/app/browse/genre/jazz' };

	it('carries its test identifier, colour, card class and ratio', () => {
		render(CategoryCard, { item: category, heightRatio: 75, cardClass: 'w-40' });
		const card = screen.getByTestId('category-jazz');
		expect([...card.classList]).toEqual(
			expect.arrayContaining(['bg-blue-500', 'w-40', 'rounded-xl', 'text-white'])
		);
		expect(card.getAttribute('style')).toBe('aspect-ratio: 100 / 75;');
		// An empty subtitle still takes its line.
		expect(card.children.length).toBe(2);
	});

	it('has the default card class and ratio, and no subtitle line without one', () => {
		render(CategoryCard, { item: { ...category, subtitle: undefined } });
		const card = screen.getByTestId('category-jazz');
		expect([...card.classList]).toEqual(expect.arrayContaining(['shrink-0', 'w-30']));
		expect(card.getAttribute('style')).toBe('aspect-ratio: 100 / 50;');
		expect(card.children.length).toBe(1);
	});

	it('when enabled is a focusable button opening its path on click and on Enter', async () => {
		render(CategoryCard, { item: category });
		const card = screen.getByRole('button');
		expect(card.tabIndex).toBe(0);
		await fireEvent.click(card);
		await fireEvent.keyDown(card, { key: 'Enter' });
		await fireEvent.keyDown(card, { key: ' ' });
		expect(goto.mock.calls).toEqual([['/app/browse/genre/jazz'], ['/app/browse/genre/jazz']]);
	});

	it('when disabled ignores clicks and Enter and is not focusable', async () => {
		render(CategoryCard, { item: { ...category, disabled: true } });
		const card = screen.getByTestId('category-jazz');
		expect(card.getAttribute('role')).toBe('presentation');
		expect(card.hasAttribute('tabindex')).toBe(false);
		expect(card.classList.contains('opacity-50')).toBe(true);
		await fireEvent.click(card);
		await fireEvent.keyDown(card, { key: 'Enter' });
		expect(goto).not.toHaveBeenCalled();
	});
});
