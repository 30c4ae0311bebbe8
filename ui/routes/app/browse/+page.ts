// Browse start: after the empty-library redirects, the recently played albums and tracks, read together.
import { requireLibraryContent } from '$lib/browse/library-content';
import { listLatestListenedAlbums, listRecentTracks } from '$lib/browse/lists';

export async function load() {
	await requireLibraryContent();
	const [latestAlbums, recentTracks] = await Promise.all([listLatestListenedAlbums(6), listRecentTracks(5)]);
	return { latestAlbums, recentTracks };
}
