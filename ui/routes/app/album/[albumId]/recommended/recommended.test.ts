// The similar-albums screen against the loopback MusicBrainz stand-in over a real (in-memory) IndexedDB:
// the automatic build of a first visit, a refresh that stores a newer row, a failed build reported on the
// screen, and the rows as they read.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { errorList } from '$lib/platform/error-list.svelte';
import { services } from '$lib/platform/settings';
import { getLatestRecommendation, isAnyRecommendationBuilding } from '$lib/recommendations';
import RecommendedPage from './+page.svelte';
import RecommendationRow from './RecommendationRow.svelte';
import { folkSeed, useMusicBrainzStandIn } from '$lib/musicbrainz/test-stand-in';

const standIn = useMusicBrainzStandIn();
beforeEach(() => clearAllTables());
afterEach(() => {
	cleanup();
	errorList.clear();
	vi.restoreAllMocks();
});

const renderPage = (seed: ReturnType<typeof album>) =>
	render(RecommendedPage, { data: { album: seed } } as never);
const titles = () => screen.queryAllByTestId('album-title').map((link) => link.textContent);
const slow = { timeout: 10_000 };

it('builds on a first visit, lists the ranked albums, and shows the newer row after a refresh', async () => {
	const before = standIn.requests.length;
	renderPage(folkSeed);
	expect(screen.getByRole('heading').textContent).toBe('Similar to Tidewater by Nobody Known');
	await vi.waitFor(() => expect(titles()).toEqual(['Harbour Lights', 'Quiet Orchard']), slow);
	expect(standIn.requests.length - before).toBe(3);
	const first = await getLatestRecommendation('a1');
	expect(screen.getAllByTestId('album-origins').map((line) => line.textContent?.trim())).toEqual([
		'discovery-period • discovery-regional • discovery-classic',
		'discovery-regional • discovery-classic'
	]);

	const refresh = screen.getByTestId('btn-refresh-recommendations') as HTMLButtonElement;
	await fireEvent.click(refresh);
	expect(refresh.disabled).toBe(true);
	await vi.waitFor(() => expect(isAnyRecommendationBuilding()).toBe(false), slow);
	const second = await getLatestRecommendation('a1');
	expect(second!.id).toBeGreaterThan(first!.id!);
	await vi.waitFor(() => expect(titles()).toEqual(['Harbour Lights', 'Quiet Orchard']));
	expect(screen.getByTestId('btn-refresh-recommendations')).toHaveProperty('disabled', false);
}, 20_000);

it('reports a failed build on the screen and keeps the empty panel, building once per visit', async () => {
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	standIn.fail(3, 400);
	const before = standIn.requests.length;
	renderPage(folkSeed);
	await vi.waitFor(
		() =>
			expect(errorList.list.map((notice) => notice.message)).toEqual(['REFRESH RECOMMENDATIONS | HTTP 400']),
		slow
	);
	await vi.waitFor(() => expect(screen.getByTestId('no-recommendations')).toBeTruthy());
	expect(standIn.requests.length - before).toBe(3);
	expect(await getLatestRecommendation('a1')).toBeUndefined();
	expect(screen.getByTestId('btn-refresh-recommendations-empty')).toHaveProperty('disabled', false);
}, 20_000);

it('stores an empty row for an album without genre, without asking the service', async () => {
	const before = standIn.requests.length;
	renderPage(album('a1', { title: 'Loose', albumartist: 'X' }));
	await vi.waitFor(() => expect(screen.getByTestId('no-recommendations')).toBeTruthy());
	expect(standIn.requests.length).toBe(before);
	expect((await getLatestRecommendation('a1'))?.finalList).toEqual([]);
	expect(errorList.list).toEqual([]);
});

it('names an unknown artist and reports an album it cannot search from', async () => {
	renderPage(album('a1', { title: 'Loose', albumartist: '', artist: '' } as object));
	expect(screen.getByRole('heading').textContent).toBe('Similar to Loose by Unknown');
	await vi.waitFor(() =>
		expect(errorList.list.map((notice) => notice.message)).toEqual([
			'REFRESH RECOMMENDATIONS | Incomplete album metadata for recommendation'
		])
	);
	expect(screen.getByTestId('no-recommendations')).toBeTruthy();
});

it.each([
	{ year: '1999', origins: ['discovery-genre'], line: 'Marlow Finch • 1999', hasOrigins: true },
	{ year: '', origins: [], line: 'Marlow Finch', hasOrigins: false }
] as const)('shows a row with year "$year" and origins $origins', ({ year, origins, line, hasOrigins }) => {
	const mbid = '44cfb0cc-d350-498e-8ddb-bd1aa54a91da';
	render(RecommendationRow, {
		item: { mbid, title: 'Harbour Lights', artist: 'Marlow Finch', year, origins: [...origins] }
	});
	const link = screen.getByTestId('album-title') as HTMLAnchorElement;
	expect([link.href, link.target, link.rel]).toEqual([
		`${services.listenbrainz}/release-group/${mbid}`,
		'_blank',
		'noopener noreferrer'
	]);
	expect(link.parentElement!.children[1].textContent!.replace(/\s+/g, ' ').trim()).toBe(line);
	expect(screen.queryByTestId('album-year') !== null).toBe(year !== '');
	expect(screen.queryByTestId('album-origins') !== null).toBe(hasOrigins);
});
