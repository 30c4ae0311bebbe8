// The listening history: only while the history feature is on; read once per visit.
import { redirect } from '@sveltejs/kit';
import { listRecentTracks } from '$lib/browse/lists';
import { isFeatureEnabled } from '$lib/platform/features.svelte';

export async function load() {
	if (!isFeatureEnabled('playbackHistory')) redirect(302, '/app');
	return { tracks: await listRecentTracks(20) };
}
