// Where the search box's text leads: the results screen for a query, home again when it is cleared.

export interface SearchNavigation {
	href: string;
	replaceState: boolean;
	noScroll: boolean;
}

const searchPath = '/app/search';

export function searchNavigation(url: URL, text: string): SearchNavigation | undefined {
	const current = url.searchParams.get('q') ?? '';
	if (text === current) return undefined;
	const params = new URLSearchParams(url.searchParams);
	if (!text) {
		if (url.pathname !== searchPath) return undefined;
		params.delete('q');
		return { href: withQuery('/app', params), replaceState: true, noScroll: false };
	}
	params.set('q', text);
	const onResults = url.pathname === searchPath;
	return { href: withQuery(searchPath, params), replaceState: onResults, noScroll: onResults };
}

function withQuery(path: string, params: URLSearchParams): string {
	const query = params.toString();
	return query ? `${path}?${query}` : path;
}
