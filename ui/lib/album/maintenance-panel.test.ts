// The maintenance panel as the person sees it: which facts show, the actions' labels and flags, the notice
// of a failed enrichment, and the source list.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { errorList } from '$lib/platform/error-list.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import AlbumAdvancedActions from './AlbumAdvancedActions.svelte';
import AlbumAdvancedPanel from './AlbumAdvancedPanel.svelte';
import ResolveSourceList from './ResolveSourceList.svelte';

const handlers = () => ({ onresync: vi.fn(), onenrich: vi.fn(), oncoverdownload: vi.fn() });
const mbids = { musicbrainz_releasegroupid: 'rg-1', musicbrainz_albumid: 'rel-1' };

let host: FakeHost;
beforeEach(() => {
	host = installFakeHost({ 'plugin:secrets|delete': () => null });
	vi.spyOn(console, 'info').mockImplementation(() => {});
	addLibrary({ libraryId: 'lib-a', type: 'dlna', friendlyName: 'Living Room' });
});
afterEach(async () => {
	// Unmounted first: the screens follow the registry and database that the steps below clear.
	cleanup();
	await clearLibraries();
	host.uninstall();
	errorList.clear();
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('facts', () => {
	const terms = () => screen.getAllByRole('term').map((term) => term.textContent?.trim());

	it('shows every entry of a fully described album, in order', () => {
		const record = album('a', {
			label: 'Label A',
			status: 'official',
			releasecountry: 'DE',
			genre: 'Rock',
			styles: ['Krautrock', 'Space Rock'],
			libraryIds: ['lib-a', 'lib-gone'],
			sourceIds: ['s1', 's2']
		});
		render(AlbumAdvancedPanel, { album: record, tracks: [], ...handlers() });
		expect(terms()).toEqual(['Label', 'Release', 'Media', 'Genre', 'Styles', 'Libraries', 'Sources']);
		const links = screen
			.getAllByRole('link')
			.map((link) => [link.textContent?.trim(), link.getAttribute('href')]);
		expect(links).toEqual([
			['Living Room', '/app/library/lib-a'],
			['lib-gone', '/app/library/lib-gone']
		]);
		expect(screen.getByText('s2')).toBeTruthy();
	});

	it('keeps only the sources of an album with nothing else to tell', () => {
		const record = album('a', { status: '', format: '', type: '', libraryIds: [], sourceIds: ['only'] });
		render(AlbumAdvancedPanel, { album: record, tracks: [], ...handlers() });
		expect(terms()).toEqual(['Sources']);
		expect(screen.getByText('only')).toBeTruthy();
	});
});

describe('actions', () => {
	it('offers enrichment only with both MusicBrainz ids', () => {
		const cases = [
			[{}, false],
			[{ musicbrainz_albumid: 'rel-1' }, false],
			[{ musicbrainz_releasegroupid: 'rg-1' }, false],
			[mbids, true]
		] as const;
		for (const [fields, offered] of cases) {
			const { unmount } = render(AlbumAdvancedActions, {
				album: album('a', fields),
				tracks: [],
				...handlers()
			});
			expect(screen.queryByText('Enrich from MusicBrainz metadata') !== null).toBe(offered);
			unmount();
		}
	});

	it('copies the album and tracks as indented JSON and says so for two seconds', async () => {
		vi.useFakeTimers();
		const writeText = vi.fn(() => Promise.resolve());
		vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
		const record = album('a');
		const tracks = [track('t', 'a')];
		render(AlbumAdvancedActions, { album: record, tracks, ...handlers() });
		await fireEvent.click(screen.getByText('Copy debug JSON'));
		expect(writeText).toHaveBeenCalledWith(JSON.stringify({ album: record, tracks }, null, 2));
		expect(screen.getByText('Copied!')).toBeTruthy();
		await vi.advanceTimersByTimeAsync(2000);
		expect(screen.getByText('Copy debug JSON')).toBeTruthy();
		vi.unstubAllGlobals();
	});

	it('holds the cover button while the download runs', async () => {
		let finish!: () => void;
		const calls = handlers();
		calls.oncoverdownload.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
		render(AlbumAdvancedActions, { album: album('a'), tracks: [], ...calls });
		await fireEvent.click(screen.getByText('Download cover'));
		expect(screen.getByText('Downloading...').closest('button')?.disabled).toBe(true);
		finish();
		await vi.waitFor(() =>
			expect(screen.getByText('Download cover').closest('button')?.disabled).toBe(false)
		);
	});

	it('re-ingests through the handler', async () => {
		const calls = handlers();
		render(AlbumAdvancedActions, { album: album('a'), tracks: [], ...calls });
		await fireEvent.click(screen.getByText('Re-ingest file metadata'));
		expect(calls.onresync).toHaveBeenCalledOnce();
	});

	it('reports a failed enrichment and offers it again, without refreshing', async () => {
		const calls = handlers();
		render(AlbumAdvancedActions, { album: album('a', mbids), tracks: [], ...calls });
		await fireEvent.click(screen.getByText('Enrich from MusicBrainz metadata'));
		await vi.waitFor(() =>
			expect(errorList.list.map((notice) => notice.message)).toEqual([
				'ALBUM ADVANCED ENRICH | Invalid MusicBrainz release group id: "rg-1"'
			])
		);
		expect(screen.getByText('Enrich from MusicBrainz metadata').closest('button')?.disabled).toBe(false);
		expect(calls.onenrich).not.toHaveBeenCalled();
	});
});

describe('source list', () => {
	const source = (sourceId: string, libraryId: string) => ({
		sourceId,
		libraryId,
		sourceType: 'dlna',
		path: `/music/${sourceId}`
	});

	it('says that there is nothing to choose', () => {
		render(ResolveSourceList, { album: album('a'), sources: [], onresolve: vi.fn() });
		expect(screen.getByTestId('album-resolve-empty').textContent?.trim()).toBe(
			'No alternative sources available.'
		);
	});

	it('offers each source by library name and path, and hands back the chosen one', async () => {
		const onresolve = vi.fn();
		const sources = [source('s1', 'lib-a'), source('s2', 'lib-gone')];
		render(ResolveSourceList, { album: album('a', { title: 'Blue' }), sources, onresolve });
		expect(screen.getAllByTestId('album-resolve-library').map((e) => e.textContent)).toEqual([
			'Living Room',
			'lib-gone'
		]);
		expect(screen.getAllByTestId('album-resolve-path').map((e) => e.textContent)).toEqual([
			'/music/s1',
			'/music/s2'
		]);
		await fireEvent.click(screen.getByRole('button', { name: 'Resolve Blue from lib-gone' }));
		expect(onresolve).toHaveBeenCalledWith({ sourceId: 's2', libraryId: 'lib-gone' });
	});
});
