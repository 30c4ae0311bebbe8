// The choice of a release of a group by the album's year, and the pairing of local tracks with its recordings.
import type { TrackRecord } from '$lib/db/records';
import type { RecordingRow, ReleaseSummary } from './records';

export interface TrackMatch {
	localTrackId: string;
	localTitle: string;
	matched?: RecordingRow;
	matchMethod: 'position' | 'title' | 'none';
}

// Absent and empty values are no number: read as 0 they would pair with a track 0 or a year 0.
function asNumber(value: unknown): number {
	if (value === undefined || value === null || value === '') return NaN;
	return Number(value);
}

const releaseYear = (release: ReleaseSummary) => Number.parseInt(release.date.slice(0, 4), 10);

/** Official releases when there are any; among them the one nearest the year, the earlier on a tie. */
export function pickReleaseForYear(releases: ReleaseSummary[], year: unknown): ReleaseSummary {
	const official = releases.filter((release) => release.status === 'Official');
	const candidates = official.length > 0 ? official : releases;
	if (candidates.length === 0) throw new Error('No releases to choose from');
	const wanted = asNumber(year);
	// A release without a readable year, or an album without one, is infinitely far.
	const distance = (release: ReleaseSummary) => {
		const gap = Math.abs(releaseYear(release) - wanted);
		return Number.isNaN(gap) ? Infinity : gap;
	};
	return candidates.reduce((best, release) => (distance(release) < distance(best) ? release : best));
}

export function compareRecordings(a: RecordingRow, b: RecordingRow): number {
	return (
		(asNumber(a.diskNumber) || 0) - (asNumber(b.diskNumber) || 0) ||
		(asNumber(a.position) || 0) - (asNumber(b.position) || 0)
	);
}

type LocalTrack = Pick<TrackRecord, 'trackId' | 'title'> & {
	disk?: { no?: unknown };
	track?: { no?: unknown };
};

function pairOf(local: LocalTrack, recordings: RecordingRow[]): Pick<TrackMatch, 'matched' | 'matchMethod'> {
	const disk = asNumber(local.disk?.no);
	const position = asNumber(local.track?.no);
	// NaN equals nothing, so a side number such as "A3" never pairs by position.
	const byPosition = recordings.find(
		(recording) => asNumber(recording.diskNumber) === disk && asNumber(recording.position) === position
	);
	if (byPosition) return { matched: byPosition, matchMethod: 'position' };
	const title = String(local.title ?? '').toLowerCase();
	const byTitle =
		title === ''
			? undefined
			: recordings.find((recording) => (recording.title ?? '').toLowerCase() === title);
	if (byTitle) return { matched: byTitle, matchMethod: 'title' };
	return { matchMethod: 'none' };
}

/** One entry per local track, in their order; a recording may pair with several of them. */
export function matchTracks({
	localTracks,
	recordings
}: {
	localTracks: LocalTrack[];
	recordings: RecordingRow[];
}): TrackMatch[] {
	return localTracks.map((local) => ({
		localTrackId: local.trackId,
		localTitle: local.title,
		...pairOf(local, recordings)
	}));
}
