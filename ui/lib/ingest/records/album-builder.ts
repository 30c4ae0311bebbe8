// The album record of one folder, built from its first track; a step that fails only leaves its fields
// out, so one bad tag (most often the year) does not cost the album.
import type { AlbumRecord, MusicBrainzState, TrackRecord } from '$lib/db/records';
import { flowSync } from '$lib/platform/flow';
import { hashId } from '$lib/platform/hash-id';
import { musicBrainzId } from './musicbrainz-ids';
import type { ReleaseClassification } from './release';
import type { AlbumContext } from './track-builder';
import { deriveYear } from './year';

/** Tags copied from the sample track to the album, in this order. */
export const ALBUM_LEVEL_TAGS = [
	'albumartists',
	'albumartistsort',
	'asin',
	'barcode',
	'catalognumber',
	'conductor',
	'isrc',
	'label',
	'musicbrainz_albumartistid',
	'musicbrainz_albumid',
	'musicbrainz_artistid',
	'musicbrainz_releasegroupid',
	'originalyear',
	'rating',
	'releasecountry',
	'releasestatus',
	'releasetype',
	'script',
	'sourceType'
] as const;

type Tags = Record<string, unknown>;

const filled = (value: unknown) => (Array.isArray(value) ? value.length > 0 : !!value);

export function musicbrainzTagStatus(tags: Tags): MusicBrainzState {
	const current = tags.musicbrainz as MusicBrainzState | undefined;
	if (current?.status === 'matched') return current;
	if (
		filled(tags.musicbrainz_releasegroupid) &&
		filled(tags.musicbrainz_albumid) &&
		Array.isArray(tags.musicbrainz_albumartistid) &&
		tags.musicbrainz_albumartistid.length > 0
	)
		return { status: 'tagged', source: 'file', matchedAt: '' };
	if (Object.entries(tags).some(([key, value]) => key.startsWith('musicbrainz_') && filled(value)))
		return { status: 'partial', source: 'file', matchedAt: '' };
	return { status: 'none', matchedAt: '' };
}

/** The MusicBrainz ids that tags (or an album built from them) give, each filled field in name order. */
export function musicbrainzTagIds(tags: Tags): Record<string, unknown> {
	return Object.fromEntries(
		Object.entries(tags)
			.filter(([key, value]) => key.startsWith('musicbrainz_') && filled(value))
			.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
	);
}

export function sameMusicBrainzIds(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
	return JSON.stringify(musicbrainzTagIds(a)) === JSON.stringify(musicbrainzTagIds(b));
}

export function albumIdOf(
	sample: Tags,
	albumArtistName: string | undefined,
	title: string | undefined
): string {
	const group = musicBrainzId(sample.musicbrainz_releasegroupid);
	return group ? `album-${group}` : hashId(`${albumArtistName}-${title}`, 'album');
}

export function buildAlbum(
	sampleTrack: TrackRecord,
	title: string | undefined,
	classification: ReleaseClassification,
	albumArtistName: string,
	albumArtistId: string,
	tracks: TrackRecord[],
	duration: number,
	context: AlbumContext
): AlbumRecord {
	const sample = sampleTrack as Tags;
	const now = new Date().toISOString();
	// Anonymous steps: a failure is reported by its place in this list.
	const { value } = flowSync(
		[
			() => ({ albumId: albumIdOf(sample, albumArtistName, title), title, indexType: 'album' }),
			() => ({ albumartist: albumArtistName, albumArtistId, artistId: albumArtistId }),
			() => ({ ...classification }),
			...ALBUM_LEVEL_TAGS.map((tag) => () => (sample[tag] !== undefined ? { [tag]: sample[tag] } : {})),
			() => (sample.genre ? { genre: sample.genre } : {}),
			() => ({ styles: sample.styles }),
			() => ({ disks: Math.max(1, Number((sample.disk as { of?: unknown } | undefined)?.of) || 1) }),
			() => ({ year: deriveYear(sample) }),
			() => ({ tracks: tracks.length, duration }),
			() => ({
				libraryId: context.libraryId,
				libraryIds: [context.libraryId],
				sourceId: context.sourceId,
				sourceIds: [context.sourceId]
			}),
			() => ({ musicbrainz: musicbrainzTagStatus(sample) }),
			() => ({ updatedAt: now, createdAt: now })
		],
		{
			onError: ({ operation, error }) =>
				console.warn('BUILD ALBUM | Error |', { operation, message: (error as Error)?.message ?? error })
		}
	)({});
	return value as AlbumRecord;
}
