// Album folders for the ingestion tests: what reading each folder gives, set per test as ready records
// (an album of so many tracks, or the error the read fails with), in place of files and their tags.
import { db } from '$lib/db/database';
import { album, artist, track } from '$lib/db/test-rows';
import type { FolderRecord } from '$lib/db/records';
import type { FolderEntry } from './folder-entries';
import type { AlbumRead } from './records/read-album';
import { UnreadableFolderError } from './records/unreadable-folder';
import { parseSourceId } from './source-id';

/**
 * sourceId -> the album its folder holds (with `failed` more tracks that cannot be read, and the album-level
 * `tags` its files give; its files' names, lengths and the ids their tags give, each by track), or the
 * error reading it gives.
 */
export const folderContents = new Map<
	string,
	| {
			albumId: string;
			tracks: number;
			title?: string;
			failed?: number;
			/** Its unreadable files are listed first, so a fast read tries one of them. */
			unreadableFirst?: boolean;
			tags?: Record<string, unknown>;
			files?: string[];
			lengths?: number[];
			trackIds?: string[];
			/** Each track's title, where it is not its id. */
			titles?: string[];
			/** The MusicBrainz track id each track's tags give. */
			musicbrainzTrackIds?: string[];
			/** The disc number every track of the folder gives. */
			disc?: number;
			/** The artist every track of the folder gives. */
			artist?: string;
	  }
	| Error
>();

/**
 * A folder's two files as they were named, and as a tagger that names files from their tags names them
 * anew: for cases that must hold either way.
 */
export const fileNamings: [string, string[]][] = [
	['named as they were', ['01.flac', '02.flac']],
	['named anew by a tagger', ['01 - Artist - One.flac', '02 - Artist - Two.flac']]
];

/**
 * `onRead` runs as each folder's tracks are read, its listing done, for a test that acts in the middle of
 * a job; `listing`, when set, is awaited before the folder's tracks are listed, for a test that makes some
 * reads end later or counts the listings.
 */
export const readHooks: {
	onRead?: (sourceId: string) => void;
	listing?: (sourceId: string) => Promise<void>;
} = {};

/**
 * Lists a folder from its record at hand, as the sources' `folderTrackLister` does: one item per track its
 * content holds, those that cannot be read included.
 */
export function heldFolderLister(folder: FolderRecord | undefined, sourceId: string) {
	if (!folder) throw new Error(`Folder not found: ${sourceId}`);
	return async () => {
		await readHooks.listing?.(sourceId);
		const content = folderContents.get(sourceId);
		const count = content && !(content instanceof Error) ? content.tracks + (content.failed ?? 0) : 1;
		return Array.from({ length: count }, (_, n) => ({ sourceId, sourceRef: `${n + 1}.flac` }));
	};
}

export async function listStoredFolder({ sourceId }: { sourceId: string }) {
	return heldFolderLister(await db.folders.get(sourceId), sourceId);
}

export async function readFolderContents({
	context: { sourceId, libraryId },
	fast
}: {
	context: { sourceId: string; libraryId: string };
	fast?: boolean;
}): Promise<AlbumRead> {
	readHooks.onRead?.(sourceId);
	const content = folderContents.get(sourceId);
	if (!content) throw new Error(`No tracks could be read for album: ${sourceId}`);
	if (content instanceof Error) throw content;
	const unread = Array.from({ length: content.failed ?? 0 }, (_, n) => ({
		source: { sourceId, sourceRef: `unreadable-${n + 1}.flac` } as never,
		message: 'End of stream'
	}));
	const files = (entries: typeof unread) =>
		entries.map(({ source, message }) => ({
			sourceRef: (source as { sourceRef: string }).sourceRef,
			message
		}));
	if (fast && content.unreadableFirst && unread.length > 0)
		throw new UnreadableFolderError(sourceId, files(unread.slice(0, 1)), true);
	if (content.tracks === 0) throw new UnreadableFolderError(sourceId, files(unread), !!fast);
	const count = fast ? 1 : content.tracks;
	const { albumId } = content;
	const tracks = Array.from({ length: count }, (_, n) => {
		const trackId = content.trackIds?.[n] ?? `${albumId}-${sourceId}-${n + 1}`;
		const named = content.files && { sourceRef: `${sourceId}/${content.files[n]}` };
		const timed = content.lengths && { duration: content.lengths[n] };
		const disk = content.disc !== undefined && { disk: { no: content.disc, of: null } };
		const artist = content.artist !== undefined && { artist: content.artist, artists: [content.artist] };
		const recording = content.musicbrainzTrackIds && { musicbrainz_trackid: content.musicbrainzTrackIds[n] };
		return track(trackId, albumId, {
			title: content.titles?.[n] ?? trackId,
			album: content.title ?? albumId,
			sourceId,
			sourceType: parseSourceId(sourceId).sourceType,
			track: { no: n + 1, of: count },
			...named,
			...timed,
			...disk,
			...artist,
			...recording
		});
	});
	return {
		album: album(albumId, {
			title: content.title ?? albumId,
			tracks: count,
			libraryId,
			libraryIds: [libraryId],
			sourceId,
			sourceIds: [sourceId],
			createdAt: new Date().toISOString(),
			...content.tags
		}),
		artists: [artist('artist-1')],
		tracks,
		lyrics: [{ trackId: tracks[0].trackId, content: 'la la', language: 'en' }],
		errors: unread
	};
}

/** What the next listing of a library's album folders finds. */
export const listedFolders: FolderEntry[] = [];

export async function listListedFolders({ onProgress }: { onProgress?: (count: number) => void }) {
	listedFolders.forEach((_, i) => onProgress?.(i + 1));
	return { results: [...listedFolders], errors: [] };
}
