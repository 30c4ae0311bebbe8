// A browse section or album collection; any other key is a page that does not exist.
import { error } from '@sveltejs/kit';
import { BrowseCatalog } from '$lib/browse/catalog';
import { isBrowseSection } from '$lib/browse/tree';

export function load({ params }) {
	const { category } = params;
	if (!isBrowseSection(category) && !BrowseCatalog.has(category)) {
		error(404, `Unknown browse category: ${category}`);
	}
	return { category };
}
