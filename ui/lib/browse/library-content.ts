// The load step shared by the home and browse start screens: nothing to show sends the user elsewhere.
import { redirect } from '@sveltejs/kit';
import { countAllRecords } from '$lib/db/albums';
import { listLibraries } from '$lib/db/library-registry.svelte';

/** Onboarding while no library is registered, enabled or not; the libraries screen while no album exists. */
export async function requireLibraryContent(): Promise<void> {
	const counts = await countAllRecords();
	if (listLibraries().length === 0) redirect(302, '/app/welcome');
	if (counts.albums === 0) redirect(302, '/app/libraries');
}
