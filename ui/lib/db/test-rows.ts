// Small library rows for the database tests: only the fields a test is about, the rest filled in; and the
// tables a backup holds, in the order its file lists them.
import type { AlbumRecord, ArtistRecord, FolderRecord, TrackRecord } from './records';
import { FolderState, FolderSyncStatus } from './records';

export function album(albumId: string, fields: Partial<AlbumRecord> = {}): AlbumRecord {
	return {
		albumId,
		indexType: 'album',
		title: albumId,
		albumartist: 'Artist',
		albumArtistId: 'artist-1',
		artistId: 'artist-1',
		format: 'lp',
		type: 'studio',
		types: ['studio'],
		status: 'official',
		composers: [],
		conductors: [],
		performers: [],
		styles: [],
		disks: 1,
		tracks: 1,
		duration: 60,
		libraryId: 'lib-a',
		libraryIds: ['lib-a'],
		sourceId: `filesystem::lib-a::${albumId}`,
		sourceIds: [`filesystem::lib-a::${albumId}`],
		musicbrainz: { status: 'none', matchedAt: '' },
		createdAt: '2024-01-01T00:00:00.000Z',
		updatedAt: '2024-01-01T00:00:00.000Z',
		...fields
	};
}

export function track(trackId: string, albumId: string, fields: Partial<TrackRecord> = {}): TrackRecord {
	return {
		trackId,
		indexType: 'track',
		albumId,
		artistId: 'artist-1',
		sourceId: `filesystem::lib-a::${albumId}`,
		sourceRef: `/music/${trackId}.flac`,
		sourceTrackId: trackId,
		sourceType: 'filesystem',
		title: trackId,
		artist: 'Artist',
		album: albumId,
		artists: ['Artist'],
		track: { no: 1, of: null },
		disk: { no: 1, of: null },
		styles: [],
		duration: 60,
		container: 'FLAC',
		codec: 'FLAC',
		sampleRate: 44100,
		bitRate: 16,
		numberOfChannels: 2,
		lossless: true,
		...fields
	};
}

export function artist(artistId: string, name = artistId): ArtistRecord {
	return { artistId, name };
}

export function folder(sourceId: string, fields: Partial<FolderRecord> = {}): FolderRecord {
	const [sourceType, libraryId, id] = sourceId.split('::');
	return {
		sourceId,
		id,
		title: id,
		path: `/music/${id}`,
		libraryId,
		sourceType,
		synced: FolderSyncStatus.COMPLETE,
		state: FolderState.active,
		...fields
	};
}

/** Spelled out, not read from the code under test, so that a change to the file's order shows in the tests. */
export const backupTableOrder = [
	'artists',
	'albums',
	'tracks',
	'playlists',
	'playlistTracks',
	'lyrics',
	'likes',
	'playbackHistory',
	'downloads',
	'folders'
];
