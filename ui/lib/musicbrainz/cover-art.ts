// Which releases of a group have art in the Cover Art Archive, for the release cards.
import { lookupCoverArtRelease } from '$lib/covers/archive-client';
import type { ReleaseSummary } from './records';

/**
 * One lookup after another: a large group would otherwise fire dozens of requests at the archive at once.
 * A failed lookup only means no art is known.
 */
export async function annotateCoverArt(
	releases: ReleaseSummary[],
	lookup: (mbid: string) => Promise<unknown> = lookupCoverArtRelease
): Promise<(ReleaseSummary & { hasCoverArt: boolean })[]> {
	const annotated = [];
	for (const release of releases) {
		const hasCoverArt = await lookup(release.id).then(
			() => true,
			() => false
		);
		annotated.push({ ...release, hasCoverArt });
	}
	return annotated;
}
