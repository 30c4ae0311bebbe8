// Which releases of a group have art in the Cover Art Archive, for the release cards.
import { lookupCoverArtRelease } from '$lib/covers/archive-client';
import type { ReleaseSummary } from './records';

/** Enough to fill a screen of cards in one round trip without flooding the archive with a large group. */
const LOOKUPS_AT_ONCE = 6;

/**
 * Asks the archive about every release, a few at a time, and hands on each answer as soon as it comes, so
 * that a slow archive delays no card but its own. A failed lookup only means no art is known.
 */
export async function annotateCoverArt(
	releases: ReleaseSummary[],
	onAnswer: (releaseId: string, hasCoverArt: boolean) => void,
	lookup: (mbid: string) => Promise<unknown> = lookupCoverArtRelease
): Promise<void> {
	let next = 0;
	async function askInTurn() {
		while (next < releases.length) {
			const { id } = releases[next++];
			const hasCoverArt = await lookup(id).then(
				() => true,
				() => false
			);
			onAnswer(id, hasCoverArt);
		}
	}
	await Promise.all(Array.from({ length: Math.min(LOOKUPS_AT_ONCE, releases.length) }, askInTurn));
}
