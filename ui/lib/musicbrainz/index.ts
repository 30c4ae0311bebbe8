// MusicBrainz and the Cover Art Archive as the screens, the enrichment and the recommendations call them.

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

export { applyMusicBrainzRelease, type AppliedRelease } from './apply';
export { enrichLibraryAlbums, runEnrichJob, type EnrichProgress } from './enrich';
