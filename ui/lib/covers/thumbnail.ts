// The one thumbnail of a Cover Art Archive release answer that the cover view stores.

/** The part of the archive's release answer that is read; the archive sends much more. */
export interface CoverArtRelease {
	images?: { thumbnails?: Record<string, string | undefined> }[];
}

/** The first image's 250-pixel thumbnail, else its small one (older answers name only that). */
export function pickThumbnail(release: CoverArtRelease): string {
	const thumbnails = release.images?.[0]?.thumbnails;
	const url = thumbnails?.['250'] || thumbnails?.small;
	if (!url) throw new Error('Missing thumbnail in MB response.');
	return url;
}
