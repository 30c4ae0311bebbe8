// MusicBrainz enrichment as the screens call it. The client comes with the enrichment work; until then the
// call fails with the not-built text and its caller reports it.
import { notBuilt } from '$lib/platform/not-built';

export function applyMusicBrainzRelease(_: {
	albumId: string;
	releaseGroupId: string;
	releaseId: string;
}): Promise<{ albumId: string; matchedAt: string; tracksUpdated: number }> {
	return notBuilt('applyMusicBrainzRelease');
}
