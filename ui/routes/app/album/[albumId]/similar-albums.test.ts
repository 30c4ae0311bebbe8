// The similar-albums button over a real (in-memory) IndexedDB and the loopback MusicBrainz stand-in: its
// three states, a first build that opens the new list, the way to a saved recommendation, and a failed
// build reported and undone.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { goto } from '$app/navigation';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { errorList } from '$lib/platform/error-list.svelte';
import {
	addRecommendation,
	clearRecommendationBuilding,
	getLatestRecommendation,
	markRecommendationBuilding
} from '$lib/recommendations';
import SimilarAlbumsButton from './SimilarAlbumsButton.svelte';
import { useMusicBrainzStandIn } from '$lib/musicbrainz/test-stand-in';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

const button = () => screen.getByRole('button') as HTMLButtonElement;

useMusicBrainzStandIn();
beforeEach(() => clearAllTables());
afterEach(() => {
	// Unmounted first: the screens follow the registry and database that the steps below clear.
	cleanup();
	clearRecommendationBuilding('a1');
	errorList.clear();
	vi.clearAllMocks();
});

it('pulses while a first build runs, then opens the new list', async () => {
	const seed = album('a1', { albumartist: 'Nobody Known', genre: 'folk', year: 2000 } as object);
	render(SimilarAlbumsButton, { album: seed });
	await fireEvent.click(button());
	expect(button().disabled).toBe(true);
	expect(button().querySelector('.animate-pulse.text-primary')).not.toBeNull();
	await vi.waitFor(() => expect(goto).toHaveBeenCalledWith('/app/album/a1/recommended'), { timeout: 10_000 });
	expect((await getLatestRecommendation('a1'))?.finalList.map(({ title }) => title)).toEqual([
		'Harbour Lights',
		'Quiet Orchard'
	]);
	expect(button().title).toBe('View similar albums');
	expect(button().disabled).toBe(false);
}, 20_000);

it('opens the saved recommendation of an album that has one', async () => {
	await addRecommendation({
		date: '2024-01-01T00:00:00.000Z',
		seedItemId: 'a1',
		seedItemType: 'album',
		seedItem: { id: 'a1', type: 'album', label: 'a1' },
		mbQueries: [],
		finalList: [],
		strategy: 'three-queries-local-mix',
		status: 'completed'
	});
	render(SimilarAlbumsButton, { album: album('a1') });
	await vi.waitFor(() => expect(button().title).toBe('View similar albums'));
	await fireEvent.click(button());
	expect(goto).toHaveBeenCalledWith('/app/album/a1/recommended');
});

it('is held while a build of the album runs', async () => {
	render(SimilarAlbumsButton, { album: album('a1') });
	expect(button().title).toBe('Find similar albums');
	markRecommendationBuilding('a1');
	flushSync();
	expect(button().title).toBe('Building recommendations...');
	expect(button().disabled).toBe(true);
});

it.each([
	['an album without a title', { title: '' }],
	['an album without an album artist', { albumartist: '' }]
])('reports %s and offers the search again', async (_, fields) => {
	render(SimilarAlbumsButton, { album: album('a1', fields) });
	await fireEvent.click(button());
	await vi.waitFor(() =>
		expect(errorList.list.map((notice) => notice.message)).toEqual([
			'RECOMMEND JOURNEY | Incomplete album metadata for recommendation'
		])
	);
	expect(button().title).toBe('Find similar albums');
	expect(button().disabled).toBe(false);
	expect(goto).not.toHaveBeenCalled();
});
