// One album folder's track items into the records the library stores: the album, its tracks, its
// artists and the lyrics found in the tags. Nothing is written here.
import type { AlbumRecord, ArtistRecord, TrackRecord } from '$lib/db/records';
import { hashId } from '$lib/platform/hash-id';
import type { FolderTrackItem } from '../folder-entries';
import { isWavItem } from '../tags/file-types';
import { readTracksTags } from '../tags/read-track-tags';
import { buildAlbum } from './album-builder';
import { collectArtists } from './artists';
import { classifyRelease } from './release';
import { UnreadableFolderError } from './unreadable-folder';
import { ALBUM_ONLY_TAGS, parseTrack, wavPlaceholderTrack, type AlbumContext } from './track-builder';

export interface AlbumLyrics {
	trackId: string;
	content: string;
	language: string;
}

export interface AlbumRead {
	album: AlbumRecord;
	artists: ArtistRecord[];
	tracks: TrackRecord[];
	lyrics: AlbumLyrics[];
	errors: { source: FolderTrackItem; message: unknown }[];
}

export interface ReadTrack {
	track: TrackRecord;
	lyrics?: { content: string; language: string };
}

/**
 * Two tracks of one album may share album artist, album and title ("Interlude") and so the plain id:
 * the later ones add their disc and track numbers to the hashed text, so none is lost. The first keeps
 * the plain id, which stored records and peers already use.
 */
function keepTrackIdsApart(read: ReadTrack[]): void {
	const taken = new Set<string>();
	read.forEach(({ track }, index) => {
		if (taken.has(track.trackId)) {
			const base = `${track.albumartist}-${track.album}-${track.title}-${track.disk.no}-${track.track.no}`;
			track.trackId = hashId(base, 'track');
			if (taken.has(track.trackId)) track.trackId = hashId(`${base}-${index}`, 'track');
		}
		taken.add(track.trackId);
	});
}

function withoutAlbumOnlyTags(track: TrackRecord, albumId: string): TrackRecord {
	const copy: Record<string, unknown> = { ...track, albumId };
	for (const tag of ALBUM_ONLY_TAGS) delete copy[tag];
	return copy as TrackRecord;
}

/**
 * `readBefore` holds the tracks already read of these items, by href: those are not read again, and each
 * track read here is added to it.
 */
export async function readAlbum({
	items,
	context,
	fast = false,
	readBefore
}: {
	items: FolderTrackItem[];
	context: AlbumContext;
	fast?: boolean;
	readBefore?: Map<string, ReadTrack>;
}): Promise<AlbumRead> {
	const wavItems = items.filter(isWavItem);
	const tagItems = items.filter((item) => !isWavItem(item));

	const read: ReadTrack[] = [];
	const errors: { source: FolderTrackItem; error: unknown }[] = [];
	const readItems = fast ? tagItems.slice(0, 1) : tagItems;
	const unread = readItems.filter((item) => !readBefore?.has(item.href));
	const outcomes = new Map((await readTracksTags(unread)).map((tags, at) => [unread[at], tags]));
	for (const item of readItems) {
		const before = readBefore?.get(item.href);
		// A copy, since the ids are kept apart on the album's tracks in place.
		if (before) {
			read.push({ ...before, track: { ...before.track } });
			continue;
		}
		const tags = outcomes.get(item)!;
		try {
			if (tags.status === 'rejected') throw tags.reason;
			const track = parseTrack(tags.value, item, context);
			readBefore?.set(item.href, { ...track, track: { ...track.track } });
			read.push(track);
		} catch (error) {
			errors.push({ source: item, error });
		}
	}
	const messageOf = (error: unknown) => (error as Error)?.message ?? error;
	if (errors.length > 0) {
		for (const { error } of errors)
			console.warn('EXTRACT ALBUM METADATA | Error |', {
				sourceId: context.sourceId,
				message: messageOf(error)
			});
		console.warn('EXTRACT ALBUM METADATA | Errors |', { sourceId: context.sourceId, count: errors.length });
	}
	keepTrackIdsApart(read);

	const tracks = [...read.map((r) => r.track), ...wavItems.map((item) => wavPlaceholderTrack(item, context))];
	if (tracks.length === 0) {
		const files = errors.map(({ source, error }) => ({
			sourceRef: source.sourceRef,
			message: `${messageOf(error)}`
		}));
		throw new UnreadableFolderError(context.sourceId, files, readItems.length < tagItems.length);
	}
	const duration = tracks.reduce((sum, track) => sum + track.duration, 0);
	const sample = tracks[0];
	const classification = classifyRelease({ sampleTrack: sample, allTracks: tracks });
	const { artists, albumArtist } = collectArtists(tracks);
	const album = buildAlbum(
		sample,
		sample.album,
		classification,
		albumArtist.name,
		albumArtist.artistId,
		tracks,
		duration,
		context
	);
	return {
		album,
		artists,
		tracks: tracks.map((track) => withoutAlbumOnlyTags(track, album.albumId)),
		lyrics: read.flatMap(({ track, lyrics }) => (lyrics ? [{ trackId: track.trackId, ...lyrics }] : [])),
		errors: errors.map(({ source, error }) => ({ source, message: messageOf(error) }))
	};
}
