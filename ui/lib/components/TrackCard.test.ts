// The track line over a real (in-memory) database and the real library registry and play queue: when play
// is offered, what it hands on, the like and listen-later toggles, and the playing outline.
import 'fake-indexeddb/auto';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary, libraries } from '$lib/db/library-registry.svelte';
import { isLiked } from '$lib/db/likes';
import { isInListenLater, LISTEN_LATER_ID, listPlaylistTracks } from '$lib/db/playlists';
import { track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { PlayerState, PlayQueue, type PlayableTrack } from '$lib/playback';
import { markOffline } from '$lib/playback/offline-marks.svelte';
import { ConnectivityState, type Override } from '$lib/platform/connectivity.svelte';
import { untilShown } from '$lib/test-waits';
import TrackCard, { type TrackCardItem } from './TrackCard.svelte';

const item: TrackCardItem = {
	trackId: 'track-1',
	title: 'So What',
	artist: 'Miles',
	artistId: 'artist-3',
	albumId: 'album-4',
	album: 'Kind of Blue',
	track: { no: 1, of: 5 },
	href: '/music/so-what.flac'
};

beforeEach(async () => {
	await clearAllTables();
	libraries.length = 0;
	localStorage.clear();
});
afterEach(() => {
	ConnectivityState.override = undefined;
	PlayQueue.length = 0;
	PlayerState.currentTrack = -1;
});

const playButton = () => screen.getByTitle('Play') as HTMLButtonElement;

it('shows only the notice for a missing track', () => {
	const { container } = render(TrackCard, { item: { ...item, missing: true } });
	expect(container.textContent?.trim()).toBe('Track no longer available');
	expect(screen.queryByTestId('track-card')).toBeNull();
});

it('names the track, links its artist and album, and shows the number in its box', () => {
	render(TrackCard, { item, showBox: true });
	const card = screen.getByTestId('track-card');
	expect(card.firstElementChild!.textContent).toBe('1');
	expect(screen.getByTestId('track-title').textContent).toBe('So What');
	expect(screen.getByTestId('track-artist-link').getAttribute('href')).toBe('/app/artist/artist-3');
	expect(screen.getByRole('link', { name: 'Kind of Blue' }).getAttribute('href')).toBe('/app/album/album-4');
	expect(screen.getByText('/music/so-what.flac')).toBeTruthy();
});

it.each([
	['without the album', { showAlbum: false, showListenLater: false }, false, false],
	['with the album and listen later', {}, true, true]
])('%s', (_, props, album, listenLater) => {
	render(TrackCard, { item, ...props });
	expect(screen.queryByRole('link', { name: 'Kind of Blue' }) !== null).toBe(album);
	expect(screen.queryByRole('button', { name: /Listen Later/ }) !== null).toBe(listenLater);
});

it('shows a track count, and no album part for an item without a track position', () => {
	render(TrackCard, { item: { ...item, track: undefined, tracks: 12 } });
	expect(screen.getByText('12 tracks')).toBeTruthy();
	expect(screen.queryByRole('link', { name: 'Kind of Blue' })).toBeNull();
});

describe('play', () => {
	type Setup = {
		library?: { pathAvailable: boolean };
		libraryId?: string;
		override?: Override;
		offline?: boolean;
	};
	it.each<[string, Setup, boolean]>([
		['no library', {}, false],
		['an unknown library', { libraryId: 'lib-gone' }, false],
		['an unreachable library', { library: { pathAvailable: false } }, false],
		[
			'an unreachable library with the override online',
			{ library: { pathAvailable: false }, override: 'online' },
			true
		],
		[
			'an unreachable library with an offline copy',
			{ library: { pathAvailable: false }, offline: true },
			true
		],
		['a reachable library', { library: { pathAvailable: true } }, true]
	])('with %s (%o) is enabled: %s', async (_, setup, enabled) => {
		if (setup.library)
			addLibrary({ libraryId: 'lib-a', type: 'filesystem', enabled: true, ...setup.library });
		if (setup.offline) await markOffline({ itemId: 'track-1', type: 'track' });
		ConnectivityState.override = setup.override;
		render(TrackCard, { item, libraryId: setup.libraryId ?? (setup.library && 'lib-a') });
		// An offline copy is known once the live query of the offline marks has read it.
		await untilShown(() => expect(playButton().disabled).toBe(!enabled));
	});

	it('hands the stored track merged over the item to the play action', async () => {
		await db.tracks.put(
			track('track-1', 'album-4', { sourceRef: '/music/so-what.flac', title: 'So What (stored)' })
		);
		let played!: (track: PlayableTrack) => void;
		const playing = new Promise<PlayableTrack>((resolve) => (played = resolve));
		const playAction = vi.fn(played);
		ConnectivityState.override = 'online';
		render(TrackCard, { item, playAction, playTitle: 'Play from here' });
		await fireEvent.click(screen.getByTitle('Play from here'));
		expect(await playing).toMatchObject({
			trackId: 'track-1',
			title: 'So What (stored)',
			sourceRef: '/music/so-what.flac',
			href: '/music/so-what.flac'
		});
		expect(playAction).toHaveBeenCalledOnce();
	});

	it('does not play an item without a track position, and says why', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const playAction = vi.fn();
		ConnectivityState.override = 'online';
		render(TrackCard, { item: { ...item, track: undefined }, playAction });
		await fireEvent.click(playButton());
		await vi.waitFor(() => expect(warn).toHaveBeenCalled());
		expect(playAction).not.toHaveBeenCalled();
		warn.mockRestore();
	});
});

it('toggles the like of the track without reaching the row around it', async () => {
	const row = vi.fn();
	const { container } = render(TrackCard, { item });
	container.addEventListener('click', row);
	await fireEvent.click(screen.getByRole('button', { name: 'Like' }));
	// The label follows the likes table: it changes once the write is in and the live query has read it.
	await untilShown(() => screen.getByRole('button', { name: 'Unlike' }));
	expect(await isLiked({ itemId: 'track-1', type: 'track' })).toBe(true);
	expect(row).not.toHaveBeenCalled();
});

it('adds the track to Listen Later and removes it again', async () => {
	const row = vi.fn();
	const { container } = render(TrackCard, { item });
	container.addEventListener('click', row);
	await fireEvent.click(screen.getByRole('button', { name: 'Add to Listen Later' }));
	const remove = await untilShown(() => screen.getByRole('button', { name: 'Remove from Listen Later' }));
	expect(remove.classList.contains('text-primary')).toBe(true);
	expect((await listPlaylistTracks(LISTEN_LATER_ID)).map((entry) => entry.trackId)).toEqual(['track-1']);
	await fireEvent.click(remove);
	await untilShown(() => screen.getByRole('button', { name: 'Add to Listen Later' }));
	expect(await isInListenLater('track-1')).toBe(false);
	expect(row).not.toHaveBeenCalled();
});

it('outlines the track while it is the current queue entry', () => {
	render(TrackCard, { item });
	const card = screen.getByTestId('track-card');
	expect(card.classList.contains('border-primary')).toBe(false);
	PlayQueue.push({ trackId: 'track-1', index: 0 });
	PlayerState.currentTrack = 0;
	flushSync();
	expect(card.classList.contains('border-primary')).toBe(true);
	PlayerState.currentTrack = -1;
	flushSync();
	expect(card.classList.contains('border-primary')).toBe(false);
});
