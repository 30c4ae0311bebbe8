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
import { BatchStrategy, mapAsync } from '$lib/platform/flow';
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

export async function countLibraryInsights(libraryId?: string): Promise<LibraryInsightCounts> {
	const { results } = await mapAsync(
		counts(libraryId),
		async ([field, count]) => [field, await count()] as const,
		{ strategy: BatchStrategy.throw }
	);
	return Object.fromEntries(results) as unknown as LibraryInsightCounts;
}
