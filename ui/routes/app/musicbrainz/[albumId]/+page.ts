// The album to match, read once per navigation.
import { error } from '@sveltejs/kit';
import { getAlbum } from '$lib/db/albums';
import type { PageLoadEvent } from './$types';

export async function load({ params }: PageLoadEvent) {
	const album = await getAlbum(params.albumId);
	if (!album) error(404, `Album not found: ${params.albumId}`);
	return { album };
}
