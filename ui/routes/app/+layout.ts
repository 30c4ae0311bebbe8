// Every screen under /app: the top bar and the mini player are on unless a group layout turns them off.
// The one build of the track search index starts here, once per page load.
import { rebuildSearchIndex } from '$lib/search/rebuild';
import { SearchState } from '$lib/search/state.svelte';

export function load() {
	rebuildSearchIndex().then(
		(record) => {
			console.info('FuzzySearch tracks index loaded.', record);
			SearchState.ready = true;
		},
		(error) => console.warn('SEARCH | Index build failed:', error)
	);
	return { showTopHeader: true, showPlayer: true };
}
