// Whether an album read some time ago, for a run that works through many albums, still holds the match it
// held then: a match made since (by hand, or by a re-read of its files) is not the run's to overwrite.
import type { AlbumRecord } from '$lib/db/records';

export function holdsMatchOf(asListed: AlbumRecord, album: AlbumRecord | undefined): boolean {
	return (
		album !== undefined &&
		album.musicbrainz_albumid === asListed.musicbrainz_albumid &&
		album.musicbrainz_releasegroupid === asListed.musicbrainz_releasegroupid &&
		album.musicbrainz?.status === asListed.musicbrainz?.status &&
		album.musicbrainz?.matchedAt === asListed.musicbrainz?.matchedAt
	);
}
