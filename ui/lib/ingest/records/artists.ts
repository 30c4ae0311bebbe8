// The artist records of one album: its album artist first, then every track artist once.
import type { ArtistRecord, TrackRecord } from '$lib/db/records';
import { hashId } from '$lib/platform/hash-id';
import { musicBrainzIdAt } from './musicbrainz-ids';
import { albumArtistNames, trackArtistNames } from './track-builder';

export interface AlbumArtist {
	artistId: string;
	name: string;
}

export function collectArtists(tracks: TrackRecord[]): { artists: ArtistRecord[]; albumArtist: AlbumArtist } {
	const first = tracks[0] as Record<string, unknown>;
	const name = (albumArtistNames(first)[0] ?? first.albumartist ?? first.artist) as string;
	const albumMbid = musicBrainzIdAt(first.musicbrainz_albumartistid);
	const albumArtist = { artistId: albumMbid ? `artist-${albumMbid}` : hashId(name, 'artist'), name };

	// A Map keeps the place of an id's first appearance when a later record replaces it.
	const byId = new Map<string, ArtistRecord>();
	const albumRecord: ArtistRecord = { ...albumArtist };
	if (Array.isArray(first.musicbrainz_albumartistid) && first.musicbrainz_albumartistid.length > 0)
		albumRecord.musicbrainz_artistid = first.musicbrainz_albumartistid as string[];
	byId.set(albumArtist.artistId, albumRecord);

	for (const track of tracks as Record<string, unknown>[]) {
		trackArtistNames(track).forEach((artistName, i) => {
			const mbid = musicBrainzIdAt(track.musicbrainz_artistid, i);
			if (!artistName && !mbid) return;
			const artistId = mbid ? `artist-${mbid}` : hashId(artistName, 'artist');
			byId.set(artistId, { artistId, name: artistName, ...(mbid ? { musicbrainz_artistid: mbid } : {}) });
		});
	}
	return { artists: [...byId.values()], albumArtist };
}
