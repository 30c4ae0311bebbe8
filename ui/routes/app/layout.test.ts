// The app layout's load: the search index is filled once the first screen is drawn, never before.
import { expect, it, vi } from 'vitest';
import { loadSearchIndex } from '$lib/search/rebuild';
import { SearchState } from '$lib/search/state.svelte';
import { markFirstScreenDrawn } from '$lib/shell/first-screen';
import { load } from './+layout';

vi.mock('$lib/search/rebuild', () => ({ loadSearchIndex: vi.fn(async () => ({ tracks: 3 })) }));

it('fills the index after the first screen is drawn and then enables the search', async () => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	expect(load()).toEqual({ showTopHeader: true, showPlayer: true });
	await new Promise((resolve) => setTimeout(resolve));
	expect(loadSearchIndex).not.toHaveBeenCalled();
	expect(SearchState.ready).toBe(false);

	await markFirstScreenDrawn();
	await vi.waitFor(() => expect(SearchState.ready).toBe(true));
	expect(loadSearchIndex).toHaveBeenCalledTimes(1);
	await markFirstScreenDrawn();
	expect(loadSearchIndex).toHaveBeenCalledTimes(1);
});
