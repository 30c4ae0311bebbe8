// One track record from a file's tags and stream properties, and the placeholder that stands for a WAV
// file, whose tags are never read.
import type { IAudioMetadata } from 'music-metadata';
import type { TrackRecord } from '$lib/db/records';
import { hashId } from '$lib/platform/hash-id';
import type { FolderTrackItem } from '../folder-entries';
import { genreCategory, genreStyles } from './genres';
import { pickLyrics, textLyrics, type TagLyrics } from './lyrics-text';
import { musicBrainzId, musicBrainzIdAt } from './musicbrainz-ids';

export interface AlbumContext {
	sourceId: string;
	libraryId: string;
}

export type TrackSource = Pick<FolderTrackItem, 'href' | 'sourceType' | 'sourceRef' | 'sourceTrackId'>;

/** Tags that describe the release, kept on the album and removed from every track. */
export const ALBUM_ONLY_TAGS = [
	'albumartist',
	'albumartists',
	'albumartistsort',
	'asin',
	'barcode',
	'catalognumber',
	'isrc',
	'label',
	'media',
	'releasecountry',
	'releasestatus',
	'releasetype'
] as const;

export const UNKNOWN_ARTIST = 'Unknown Artist';

type Tags = Record<string, unknown>;

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v) => !!v) : []);

/** A number stays; any other value gives the whole number its text starts with, or 0. */
export function leadingNumber(value: unknown): number {
	if (typeof value === 'number') return value;
	const digits = /^\d+/.exec(String(value ?? ''));
	return digits ? Number.parseInt(digits[0], 10) : 0;
}

export function trackArtistNames(tags: Tags): string[] {
	const artists = texts(tags.artists);
	if (artists.length > 0) return artists;
	return tags.artist ? [tags.artist as string] : [];
}

export function albumArtistNames(tags: Tags): string[] {
	const albumartists = texts(tags.albumartists);
	if (albumartists.length > 0) return albumartists;
	for (const name of [tags.albumartist, tags.artist]) if (name) return [name as string];
	return [];
}

export function trackArtistId(tags: Tags): string {
	const mbid = musicBrainzIdAt(tags.musicbrainz_artistid);
	if (mbid) return `artist-${mbid}`;
	const artists = Array.isArray(tags.artists) ? tags.artists : [];
	if (artists.length > 0) return hashId(artists[0], 'artist');
	if (tags.artist) return hashId(tags.artist as string, 'artist');
	throw new Error(`Missing artist data for track: ${(tags.title as string) || 'Unknown'}`);
}

/** The plain track id: the MusicBrainz track, else a hash of album artist, album and title as tagged. */
export function plainTrackId(tags: Tags): string {
	const mbid = musicBrainzId(tags.musicbrainz_trackid);
	if (mbid) return `track-${mbid}`;
	return hashId(`${tags.albumartist}-${tags.album}-${tags.title}`, 'track');
}

const rounded = (value: number | undefined) => (value === undefined ? Number.NaN : Math.round(value));

export function buildTrack(
	tags: Tags,
	format: IAudioMetadata['format'],
	item: TrackSource,
	context: AlbumContext,
	artistId: string
): TrackRecord {
	const { movementIndex, ...rest } = {
		track: { no: 0, of: 'unknown' },
		disk: { no: 1, of: 1 },
		...tags
	} as Tags;
	const track = rest.track as { no: unknown; of: unknown };
	const disk = rest.disk as { no: unknown; of: unknown };
	const genre = genreCategory(tags.genre as string[] | undefined);
	const record: Tags = {
		...rest,
		...((movementIndex as { no?: unknown } | undefined)?.no ? { movementIndex } : {}),
		track: { ...track, no: leadingNumber(track.no) },
		disk: { ...disk, no: leadingNumber(disk.no) },
		genre,
		styles: genreStyles(tags.genre as string[] | undefined),
		artists: trackArtistNames(tags),
		albumartists: albumArtistNames(tags),
		sourceRef: item.sourceRef,
		sourceTrackId: item.sourceTrackId,
		sourceType: item.sourceType,
		artistId,
		duration: rounded(format.duration),
		container: format.container,
		codec: format.codec,
		sampleRate: format.sampleRate,
		numberOfChannels: format.numberOfChannels,
		lossless: format.lossless,
		bitRate: rounded(format.bitrate),
		sourceId: context.sourceId
	};
	if (genre === undefined) delete record.genre;
	return { ...record, trackId: plainTrackId(tags), indexType: 'track' } as TrackRecord;
}

export function parseTrack(
	{ common, format, native }: Pick<IAudioMetadata, 'common' | 'format' | 'native'>,
	item: TrackSource,
	context: AlbumContext
): { track: TrackRecord; lyrics?: { content: string; language: string } } {
	const { picture: _picture, lyrics, ...tags } = common as unknown as Tags;
	const track = buildTrack(tags, format, item, context, trackArtistId(tags));
	const parted = (lyrics ?? []) as TagLyrics[];
	return { track, lyrics: pickLyrics([...textLyrics(native), ...parted]) };
}

/** The last segment of a source id or path, one trailing "/" removed first. */
function lastSegment(text: string): string {
	const trimmed = text.endsWith('/') ? text.slice(0, -1) : text;
	return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

export function wavPlaceholderTrack(item: TrackSource, context: AlbumContext): TrackRecord {
	return {
		title: item.sourceRef.slice(item.sourceRef.lastIndexOf('/') + 1).replace(/\.wav$/i, ''),
		album: lastSegment(context.sourceId),
		artist: UNKNOWN_ARTIST,
		artists: [UNKNOWN_ARTIST],
		artistId: hashId(UNKNOWN_ARTIST, 'artist'),
		albumartist: UNKNOWN_ARTIST,
		albumartists: [UNKNOWN_ARTIST],
		styles: [],
		duration: 0,
		container: 'WAV',
		codec: 'PCM',
		lossless: true,
		track: { no: 0, of: 'unknown' },
		disk: { no: 1, of: 1 },
		sourceRef: item.sourceRef,
		sourceTrackId: item.sourceTrackId,
		sourceType: item.sourceType,
		trackId: hashId(item.sourceRef, 'track'),
		indexType: 'track'
	} as unknown as TrackRecord;
}
