// The album to match, its tracks in disc and track order, and the release group picked on the search screen.
import { error } from '@sveltejs/kit';
import { getAlbum } from '$lib/db/albums';
import { listAlbumTracks } from '$lib/db/tracks';
import type { PageLoadEvent } from './$types';

export async function load({ params }: PageLoadEvent) {
	const { albumId, releaseGroupId } = params;
	const [album, tracks] = await Promise.all([getAlbum(albumId), listAlbumTracks({ albumId })]);
	if (!album) error(404, `Album not found: ${albumId}`);
	return { album, tracks, releaseGroupId };
}
