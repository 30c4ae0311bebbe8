// The file extension a cover is kept under, judged by the content type of the image answer.
import type { CoverExtension } from '$lib/db/file-names';

// Tried in this order against the whole header, so a parameter after the type does not matter.
const markers: [marker: string, extension: CoverExtension][] = [
	['png', 'png'],
	['jpeg', 'jpg'],
	['jpg', 'jpg'],
	['webp', 'webp']
];

/** JPEG when the type is missing or names none of the known image types. */
export function coverExtension(contentType: string | undefined): CoverExtension {
	const lower = contentType?.toLowerCase() ?? '';
	return markers.find(([marker]) => lower.includes(marker))?.[1] ?? 'jpg';
}
