// A library that is not registered fails the screen with the registry's own error.
import { getLibrary } from '$lib/db/library-registry.svelte';
import type { PageLoadEvent } from './$types';

export function load({ params }: PageLoadEvent) {
	return { libraryId: params.libraryId, libraryName: getLibrary(params.libraryId).friendlyName ?? '' };
}
