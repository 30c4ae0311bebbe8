// Which image type a cover answer carries, judged by its content type, and the file extension it is kept under.
import type { CoverExtension } from '$lib/db/file-names';

export interface CoverImageType {
	mime: 'image/png' | 'image/jpeg' | 'image/webp';
	extension: CoverExtension;
}

// Tried in this order against the whole header, so a parameter after the type does not matter.
const knownTypes: [marker: string, type: CoverImageType][] = [
	['png', { mime: 'image/png', extension: 'png' }],
	['jpeg', { mime: 'image/jpeg', extension: 'jpg' }],
	['jpg', { mime: 'image/jpeg', extension: 'jpg' }],
	['webp', { mime: 'image/webp', extension: 'webp' }]
];

const fallback = knownTypes[1][1];

export function coverImageType(contentType: string | undefined): CoverImageType {
	const lower = contentType?.toLowerCase() ?? '';
	return knownTypes.find(([marker]) => lower.includes(marker))?.[1] ?? fallback;
}
