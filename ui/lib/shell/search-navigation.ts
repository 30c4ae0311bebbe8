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
	if (!text) {
		// Home takes nothing from the results' address: a cleared search leaves no trace there.
		if (url.pathname !== searchPath) return undefined;
		return { href: '/app', replaceState: true, noScroll: false };
	}
	const params = new URLSearchParams(url.searchParams);
	params.set('q', text);
	const onResults = url.pathname === searchPath;
	return { href: withQuery(searchPath, params), replaceState: onResults, noScroll: onResults };
}

function withQuery(path: string, params: URLSearchParams): string {
	const query = params.toString();
	return query ? `${path}?${query}` : path;
}
