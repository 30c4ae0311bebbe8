// Similar albums of one album of the library, found through release-group searches of MusicBrainz.
import type { AlbumRecord } from '$lib/db/records';
import { notBuilt } from '$lib/platform/not-built';
import type { Recommendation } from './records';

export async function recommendSimilarAlbums(album: AlbumRecord): Promise<Recommendation> {
	if (!album.title || !album.albumartist || !album.albumId)
		throw new Error('Incomplete album metadata for recommendation');
	return notBuilt('MusicBrainzClient');
}
