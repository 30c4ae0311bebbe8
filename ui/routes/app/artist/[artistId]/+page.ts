// An artist's albums, oldest first; read once per visit.
import { getArtistWithAlbums } from '$lib/db/artists';

export async function load({ params }) {
	const { artist, albums } = await getArtistWithAlbums(params.artistId);
	// Keyed by album id rather than by place: the list is never paged.
	return { artist, albums: albums.map((album) => ({ ...album, index: album.albumId })) };
}
