// The album layout's data: the album of the route and its tracks, read once per navigation and shared by
// the album screen and the screens below it.
import { error } from '@sveltejs/kit';
import { getAlbum } from '$lib/db/albums';
import { listAlbumTracks } from '$lib/db/tracks';
import type { LayoutLoadEvent } from './$types';

export async function load({ params }: LayoutLoadEvent) {
	const { albumId } = params;
	const [album, tracks] = await Promise.all([getAlbum(albumId), listAlbumTracks({ albumId })]);
	if (!album) error(404, `Album not found: ${albumId}`);
	return { album, tracks };
}
