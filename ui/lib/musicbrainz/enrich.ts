// The automatic enrichment of a library: every album tagged with MusicBrainz ids gets its release applied,
// one album at a time with a pause between them, so a whole library stays well under the service's rate.
import { listAlbumsToEnrich, updateAlbumAndTracks } from '$lib/db/albums';
import { toErrorMessage } from '$lib/platform/error-reporting';
import type { LibraryJob } from '$lib/platform/jobs.svelte';
import { applyMusicBrainzRelease } from './apply';
import { holdsMatchOf } from './listed-match';

export interface EnrichProgress {
	current: number;
	total: number;
	albumId: string;
	error?: string;
}

export const enrichPauseMs = 3000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function* enrichLibraryAlbums({
	libraryId,
	albumId,
	shouldStop
}: {
	libraryId: string;
	/** Only this album of the library, when given. */
	albumId?: string;
	shouldStop?: () => boolean;
}): AsyncGenerator<EnrichProgress> {
	const albums = (await listAlbumsToEnrich({ libraryId })).filter(
		(album) => albumId === undefined || album.albumId === albumId
	);
	const total = albums.length;
	for (const [index, album] of albums.entries()) {
		if (shouldStop?.()) return;
		const progress: EnrichProgress = { current: index + 1, total, albumId: album.albumId };
		try {
			// The list is as old as the run, which takes a while per album: a match made since is the user's.
			const applied = await applyMusicBrainzRelease({
				albumId: album.albumId,
				releaseGroupId: String(album.musicbrainz_releasegroupid),
				releaseId: String(album.musicbrainz_albumid),
				asListed: album
			});
			if (!applied)
				console.debug('ENRICH LIBRARY | Match changed since the list, passed over |', album.albumId);
		} catch (error) {
			// The error stays with the album, which keeps it out of later runs until a match succeeds; a match
			// made since the list is not the one that failed.
			progress.error = toErrorMessage(error);
			await updateAlbumAndTracks({
				albumId: album.albumId,
				albumUpdates: {
					'musicbrainz.matchedAt': new Date().toISOString(),
					'musicbrainz.enrichError': progress.error
				},
				trackUpdates: [],
				when: (current) => holdsMatchOf(album, current)
			});
		}
		yield progress;
		if (index < total - 1) await sleep(enrichPauseMs);
	}
}

/** The enrich job's run: the sequence drained into the job's progress fields. */
export async function runEnrichJob(
	job: LibraryJob,
	{ albumId }: { albumId?: string } = {}
): Promise<{ total: number }> {
	const { libraryId } = job;
	console.debug('ENRICH LIBRARY | Started |', { libraryId, albumId });
	let total = 0;
	const shouldStop = () => job.cancelRequested;
	for await (const progress of enrichLibraryAlbums({ libraryId, albumId, shouldStop })) {
		console.debug('ENRICH LIBRARY PROGRESS |', progress.current, progress.total);
		if (progress.error) console.warn('ENRICH LIBRARY | Error', progress);
		job.enrichCurrent = progress.current;
		job.enrichTotal = progress.total;
		total = progress.total;
	}
	console.debug('ENRICH LIBRARY | Completed:', { total });
	return { total };
}
