// MusicBrainz and the Cover Art Archive as the screens, the enrichment and the recommendations call them.
// Applying a release comes with the release classification; until then the call fails with the not-built
// text and its caller reports it.
import { notBuilt } from '$lib/platform/not-built';

export {
	MusicBrainzClient,
	MusicBrainzError,
	categorizeMusicBrainzError,
	musicBrainzErrorCategory,
	searchMusicBrainz,
	searchReleaseGroups,
	lookupReleaseGroup,
	lookupRelease,
	getReleaseGroupWithReleases,
	getReleaseRecordings
} from './client';
export { annotateCoverArt } from './cover-art';
export { compareRecordings, matchTracks, pickReleaseForYear, type TrackMatch } from './matching';
export { countryName } from './country-names';
export { releaseGroupIdFromUrl, releaseGroupPageUrl } from './release-group-url';
export { musicBrainzGate, createRequestGate, type RequestGate } from './request-gate';
export type { RecordingRow, ReleaseGroupSummary, ReleaseSummary, MusicBrainzErrorCategory } from './records';

export function applyMusicBrainzRelease(_: {
	albumId: string;
	releaseGroupId: string;
	releaseId: string;
}): Promise<{ albumId: string; matchedAt: string; tracksUpdated: number }> {
	return notBuilt('applyMusicBrainzRelease');
}
