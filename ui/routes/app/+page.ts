// Home: nothing to draw from sends the user to onboarding or to the libraries first.
import { requireLibraryContent } from '$lib/browse/library-content';

export async function load() {
	await requireLibraryContent();
}
