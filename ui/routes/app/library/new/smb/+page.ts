// Opened from a known share's screen, the form names that library.
import type { PageLoadEvent } from './$types';

export function load({ url }: PageLoadEvent) {
	return { libraryId: url.searchParams.get('library') ?? undefined };
}
