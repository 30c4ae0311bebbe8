// Writes a MusicBrainz release onto an album and the tracks that pair with its recordings.
import { updateAlbumAndTracks, getAlbum } from '$lib/db/albums';
import type { AlbumRecord } from '$lib/db/records';
import { deleteCover } from '$lib/db/covers';
import { listAlbumTracks } from '$lib/db/tracks';
import { musicbrainzTagIds } from '$lib/ingest/records/album-builder';
import { genreFromMusicBrainz } from '$lib/ingest/records/genres';
import { classifyRelease, type ClassifyInput } from '$lib/ingest/records/release';
import { taggedTitle } from '$lib/ingest/sameness';
import { getReleaseGroupWithReleases, getReleaseRecordings } from './client';
import { holdsMatchOf } from './listed-match';
import { matchTracks } from './matching';

export interface AppliedRelease {
	albumId: string;
	matchedAt: string;
	tracksUpdated: number;
}

/**
 * Writes the release onto the album. With `asListed`, the album as it was read some time before, nothing is
 * written once its match has changed since (the user matched it by hand meanwhile): the answer is then
 * undefined.
 */
export async function applyMusicBrainzRelease({
	albumId,
	releaseGroupId,
	releaseId,
	asListed
}: {
	albumId: string;
	releaseGroupId: string;
	releaseId: string;
	asListed?: AlbumRecord;
}): Promise<AppliedRelease | undefined> {
	const { releaseGroup, releases } = await getReleaseGroupWithReleases(releaseGroupId);
	const listed = releases.find((release) => release.id === releaseId);
	if (!listed) throw new Error(`Release ${releaseId} not found in group ${releaseGroupId}`);
	const { release, recordings } = await getReleaseRecordings(releaseId);
	const [album, tracks] = await Promise.all([getAlbum(albumId), listAlbumTracks({ albumId })]);
	if (!album) throw new Error(`Album not found: ${albumId}`);
	const matches = matchTracks({ localTracks: tracks, recordings });

	const now = new Date().toISOString();
	const summary = {
		title: listed.title,
		id: listed.id,
		date: listed.date,
		country: listed.country,
		barcode: listed.barcode,
		packaging: listed.packaging
	};
	const { genre, styles } = genreFromMusicBrainz({
		genres: releaseGroup.genres ?? [],
		tags: releaseGroup.tags ?? []
	});
	const disks = release.media.length;
	const ids = {
		musicbrainz_releasegroupid: releaseGroupId,
		musicbrainz_albumid: releaseId,
		musicbrainz_albumartistid: (releaseGroup.artistCredits ?? [])
			.map((credit) => credit.artist?.id)
			.filter((id): id is string => Boolean(id))
	};
	// The album artist comes along so that it is kept out of the performers, as when the album was built from
	// its tags.
	const classification = classifyRelease({
		sampleTrack: { ...summary, albumartist: album.albumartist },
		allTracks: tracks as ClassifyInput['allTracks'],
		mbReleaseGroup: releaseGroup,
		mbRelease: release
	});
	// What the files' tags said: an album not yet matched holds its tags' ids; a match carries them over.
	const tagIds = album.musicbrainz?.source === 'api' ? album.musicbrainz.tagIds : musicbrainzTagIds(album);
	// A value the release does not give is written as undefined, which removes what the tags had said.
	const albumUpdates = {
		...summary,
		...classification,
		edition: classification.edition,
		media: classification.media,
		genre,
		styles,
		disks,
		...ids,
		musicbrainz: { status: 'matched', source: 'api', matchedAt: now, ...(tagIds && { tagIds }) },
		updatedAt: now
	};
	const local = new Map(tracks.map((track) => [track.trackId, track]));
	// Only the number changes in a track's position: the tag's count of tracks stays.
	const trackUpdates = matches.flatMap(({ localTrackId, matched }) =>
		matched
			? [
					{
						key: localTrackId,
						changes: {
							title: matched.title,
							taggedTitle: taggedTitle(local.get(localTrackId)!),
							disk: { no: matched.diskNumber, of: disks },
							'track.no': matched.position,
							musicbrainz_recordingid: matched.id,
							musicbrainz_trackid: matched.trackId,
							...ids
						}
					}
				]
			: []
	);
	const written = await updateAlbumAndTracks({
		albumId,
		albumUpdates,
		trackUpdates,
		when: asListed && ((current) => holdsMatchOf(asListed, current))
	});
	if (!written) return undefined;
	// The stored cover belongs to the former release; the new one is fetched when the album is next shown.
	await deleteCover(albumId);
	return { albumId, matchedAt: now, tracksUpdated: trackUpdates.length };
}
