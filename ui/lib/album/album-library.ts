// The album's primary library as the album screen sees it, and the rule that decides whether the album
// can be played. An album may name a library that is no longer registered: it then reads as a library
// that is never available, so the screen still shows the album instead of failing.
import { getLibrary, hasLibrary } from '$lib/db/library-registry.svelte';
import type { AlbumRecord } from '$lib/db/records';
import { errorList } from '$lib/platform/error-list.svelte';
import { toErrorMessage } from '$lib/platform/error-reporting';
import { isLibraryAvailable } from '$lib/platform/library-availability';

/** Reactive where the registry is read reactively: it follows the availability monitor's writes. */
export function isAlbumLibraryAvailable(libraryId: string | undefined): boolean {
	return !!libraryId && hasLibrary(libraryId) && isLibraryAvailable(libraryId);
}

/** A local folder is on this machine already: it needs no offline copy. */
export function isFilesystemLibrary(libraryId: string | undefined): boolean {
	return !!libraryId && hasLibrary(libraryId) && getLibrary(libraryId).type === 'filesystem';
}

/** One error notice for a library the registry does not hold, in the registry's own words. */
export function reportUnregisteredLibrary(libraryId: string): void {
	try {
		getLibrary(libraryId);
	} catch (error) {
		const message = toErrorMessage(error);
		console.error('ALBUM PAGE |', message);
		errorList.push({ message, type: 'error' });
	}
}

/** A library's display name, or its id when the registry does not know it. */
export function libraryName(libraryId: string): string {
	return (hasLibrary(libraryId) && getLibrary(libraryId).friendlyName) || libraryId;
}

export function canPlayAlbum({
	resolutionStatus,
	libraryAvailable,
	offline
}: {
	resolutionStatus: AlbumRecord['resolutionStatus'];
	libraryAvailable: boolean;
	offline: boolean;
}): boolean {
	return !resolutionStatus && (libraryAvailable || offline);
}
