// The numbers of the insights card, for one library or for the whole database. They are counted one
// after another, and one failing count fails them all, so the card never shows a mix of old and new.
import {
	countAlbums,
	countAlbumsByFormat,
	countAlbumsByMusicBrainzStatus,
	countLibraryAlbums
} from '$lib/db/albums';
import { countArtists, countLibraryAlbumArtists } from '$lib/db/artists';
import { countCovers } from '$lib/db/covers';
import { countLibraryTracks, countTracks } from '$lib/db/tracks';
import { countAlbumsByResolutionStatus, ResolutionStatus } from '$lib/ingest/resolution';
import { countDownloads } from '$lib/playback/offline-marks.svelte';

export interface LibraryInsightCounts {
	artists: number;
	albums: number;
	tracks: number;
	lps: number;
	eps: number;
	singles: number;
	covers: number;
	downloads: number;
	enriched: number;
	toEnrich: number;
	manualResolution: number;
}

type Count = [field: keyof LibraryInsightCounts, count: () => Promise<number>];

function counts(libraryId?: string): Count[] {
	const own = <T>(ofLibrary: (id: string) => Promise<T>, ofAll: () => Promise<T>) =>
		libraryId === undefined ? ofAll : () => ofLibrary(libraryId);
	return [
		['artists', own(countLibraryAlbumArtists, countArtists)],
		['albums', own(countLibraryAlbums, countAlbums)],
		['tracks', own(countLibraryTracks, countTracks)],
		['lps', () => countAlbumsByFormat({ format: 'lp', libraryId })],
		['eps', () => countAlbumsByFormat({ format: 'ep', libraryId })],
		['singles', () => countAlbumsByFormat({ format: 'single', libraryId })],
		['covers', countCovers],
		['downloads', countDownloads],
		['enriched', () => countAlbumsByMusicBrainzStatus({ status: 'matched', libraryId })],
		['toEnrich', () => countAlbumsByMusicBrainzStatus({ status: 'tagged', libraryId })],
		[
			'manualResolution',
			() => countAlbumsByResolutionStatus(ResolutionStatus.MANUAL_RESOLUTION_NEEDED, libraryId)
		]
	];
}

/** A plain loop of awaits: the live query that runs this only sees the tables of counts awaited directly. */
export async function countLibraryInsights(libraryId?: string): Promise<LibraryInsightCounts> {
	const result: Partial<LibraryInsightCounts> = {};
	for (const [field, count] of counts(libraryId)) result[field] = await count();
	return result as LibraryInsightCounts;
}
