// The album screen's action bar over a real (in-memory) IndexedDB and the real library registry: Play and
// Enqueue follow the can-play rule and hand the tracks to playback, the offline link shows only where it can
// help, and the MusicBrainz control follows its feature flag and the album's match state.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries, updateLibrary } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { markOffline } from '$lib/playback/offline-marks.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { FeatureSettings } from '$lib/platform/features.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import AlbumActionBar from './AlbumActionBar.svelte';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
const playback = vi.hoisted(() => ({ playNow: vi.fn(), enqueueSongs: vi.fn() }));
vi.mock('$lib/playback', () => playback);

const tracks = [track('t1', 'a1')];
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const offlineLink = () => screen.queryByRole('link', { name: 'Library is offline' });

let host: FakeHost;
beforeEach(async () => {
	await clearAllTables();
	host = installFakeHost({ 'plugin:secrets|delete': () => null, 'plugin:opener|open_url': () => null });
	vi.spyOn(console, 'info').mockImplementation(() => {});
	addLibrary({ libraryId: 'dlna', type: 'dlna', enabled: true, lanAvailable: true });
});
afterEach(async () => {
	// Unmounted first: the screens follow the registry and database that the steps below clear.
	cleanup();
	await clearLibraries();
	host.uninstall();
	ConnectivityState.override = undefined;
	FeatureSettings.musicbrainz.enabled = true;
	vi.restoreAllMocks();
	vi.resetAllMocks();
});

describe('play and enqueue', () => {
	it.each([
		['its library available', {}, true, false, true, false],
		['its library unreachable', { lanAvailable: false }, true, false, false, true],
		['its library unreachable and an offline copy', { lanAvailable: false }, true, true, true, true],
		['the page offline', {}, false, false, false, false],
		['a source to choose, library available', {}, true, false, false, false, 'manual-resolution-needed']
	] as const)(
		'an album with %s',
		async (
			_,
			library,
			online,
			offlineCopy,
			playable,
			link,
			resolutionStatus?: 'manual-resolution-needed'
		) => {
			updateLibrary('dlna', library);
			ConnectivityState.override = online ? 'online' : 'offline';
			if (offlineCopy) await markOffline({ itemId: 'a1', type: 'album' });
			render(AlbumActionBar, { album: album('a1', { libraryId: 'dlna', resolutionStatus }), tracks });
			await vi.waitFor(() => expect(button('Play').disabled).toBe(!playable));
			expect(button('Enqueue').disabled).toBe(!playable);
			expect(offlineLink() !== null).toBe(link);
		}
	);

	it.each([
		['Play', 'playNow', [tracks]],
		['Enqueue', 'enqueueSongs', [tracks, { clear: false, play: false }]]
	] as const)('%s hands the tracks to playback, and a refusal goes no further', async (name, call, args) => {
		playback.playNow.mockRejectedValue(new Error('refused'));
		playback.enqueueSongs.mockRejectedValue(new Error('refused'));
		render(AlbumActionBar, { album: album('a1', { libraryId: 'dlna' }), tracks });
		await fireEvent.click(button(name));
		expect(playback[call].mock.calls).toEqual([args]);
		expect(playback.playNow.mock.calls.length + playback.enqueueSongs.mock.calls.length).toBe(1);
	});

	it('follows the monitor: the library going away disables Play and shows the link', async () => {
		render(AlbumActionBar, { album: album('a1', { libraryId: 'dlna' }), tracks });
		expect(button('Play').disabled).toBe(false);
		updateLibrary('dlna', { lanAvailable: false });
		flushSync();
		expect(button('Play').disabled).toBe(true);
		expect(offlineLink()?.getAttribute('href')).toBe('/app/library/dlna');
	});

	it('an album of a library the registry does not hold cannot play', () => {
		render(AlbumActionBar, { album: album('a1', { libraryId: 'ghost' }), tracks });
		expect(button('Play').disabled).toBe(true);
		expect(offlineLink()?.getAttribute('href')).toBe('/app/library/ghost');
	});
});

describe('MusicBrainz control', () => {
	it.each([
		['disabled', false, 'matched', []],
		['enabled, not matched', true, 'none', ['/app/musicbrainz/a1']],
		['enabled, matched', true, 'matched', ['https://musicbrainz.org/release/rel-1', '/app/musicbrainz/a1']]
	] as const)('with the feature %s', (_, enabled, status, hrefs) => {
		FeatureSettings.musicbrainz.enabled = enabled;
		const record = album('a1', {
			libraryId: 'dlna',
			musicbrainz: { status, matchedAt: '' },
			musicbrainz_albumid: 'rel-1'
		});
		render(AlbumActionBar, { album: record, tracks });
		const links = screen.queryAllByRole('link').map((link) => link.getAttribute('href'));
		expect(links).toEqual(hrefs);
	});

	it('offers no release page for a match without a release id', () => {
		const record = album('a1', { libraryId: 'dlna', musicbrainz: { status: 'partial', matchedAt: '' } });
		render(AlbumActionBar, { album: record, tracks });
		expect(screen.queryByText('Open MusicBrainz page')).toBeNull();
		expect(screen.getByText('Re-run reconciliation').getAttribute('href')).toBe('/app/musicbrainz/a1');
	});

	it('opens the release page in the desktop browser, not in a window of its own', async () => {
		const record = album('a1', {
			libraryId: 'dlna',
			musicbrainz: { status: 'matched', matchedAt: '' },
			musicbrainz_albumid: 'rel-1'
		});
		render(AlbumActionBar, { album: record, tracks });
		await fireEvent.click(screen.getByText('Open MusicBrainz page'));
		await vi.waitFor(() =>
			expect(host.calls).toContainEqual({
				cmd: 'plugin:opener|open_url',
				args: { url: 'https://musicbrainz.org/release/rel-1' }
			})
		);
	});
});
