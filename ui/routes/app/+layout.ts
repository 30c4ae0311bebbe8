// Every screen under /app: the top bar and the mini player are on unless a group layout turns them off.
// The track search index is filled here, once per page load, as soon as the first screen is drawn.
import { loadSearchIndex } from '$lib/search/rebuild';
import { SearchState } from '$lib/search/state.svelte';
import { firstScreenDrawn } from '$lib/shell/first-screen';

export function load() {
	firstScreenDrawn()
		.then(loadSearchIndex)
		.then(
			(record) => {
				console.info('FuzzySearch tracks index loaded.', record);
				SearchState.ready = true;
			},
			(error) => console.warn('SEARCH | Index build failed:', error)
		);
	return { showTopHeader: true, showPlayer: true };
}
