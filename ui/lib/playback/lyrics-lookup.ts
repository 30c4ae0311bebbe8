// Lyrics from the outside lyrics service: one lookup by artist and title.
import { fetch, lookupLimits } from '$lib/platform/native/http';
import { OUTSIDE_JSON_MAX_BYTES, parseOutsideJson } from '$lib/platform/outside-json';
import { services } from '$lib/platform/settings';

export interface LyricsAnswer {
	plainLyrics: string;
	syncedLyrics: string;
}

// A lookup the user waits for behind a spinner must end some time, even when the service stalls or trickles.
const LOOKUP_MS = 15000;

export function lyricsLookupUrl({ artist, title }: { artist: string; title: string }): string {
	const query = new URLSearchParams({ artist_name: artist, track_name: title });
	return `${services.lrclib}/api/get?${query}`;
}

export async function lookupLyrics({
	artist,
	title
}: {
	artist?: string;
	title?: string;
}): Promise<LyricsAnswer> {
	if (!artist || !title) throw new Error('artist and title are required');
	const response = await fetch(lyricsLookupUrl({ artist, title }), {
		...lookupLimits(LOOKUP_MS),
		maxBytes: OUTSIDE_JSON_MAX_BYTES
	});
	const answer = parseOutsideJson(await response.text()) as Partial<LyricsAnswer> | null;
	if (response.status >= 400 || (!answer?.plainLyrics && !answer?.syncedLyrics))
		throw new Error(`No lyrics found for "${artist} - ${title}"`);
	return { plainLyrics: answer.plainLyrics ?? '', syncedLyrics: answer.syncedLyrics ?? '' };
}
