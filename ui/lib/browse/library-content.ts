// The load step shared by the home and browse start screens: nothing to show sends the user elsewhere.
import { redirect } from '@sveltejs/kit';
import { countAlbums } from '$lib/db/albums';
import { listLibraries } from '$lib/db/library-registry.svelte';

/**
 * Onboarding while no library is registered, enabled or not; the libraries screen while no album exists.
 * Only the albums are counted: counting a large library's tracks costs the first screen a quarter second.
 */
export async function requireLibraryContent(): Promise<void> {
	const albums = await countAlbums();
	if (listLibraries().length === 0) redirect(302, '/app/welcome');
	if (albums === 0) redirect(302, '/app/libraries');
}
