// The MIME type a renderer is told a track has, from what the tag reader found (codec, container) or, failing
// that, from the file name in its address. A renderer that is told the wrong type may refuse the stream.
import { AUDIO_MIME_TYPES, fileExtension } from '$lib/ingest/tags/file-types';

export interface TypedTrack {
	href?: string;
	codec?: unknown;
	container?: unknown;
}

// First match wins: the codec says more than the container (an MPEG-4 file may hold AAC or ALAC).
const codecTypes: [pattern: RegExp, type: string][] = [
	[/flac/i, 'audio/flac'],
	[/layer 3|mp3/i, 'audio/mpeg'],
	[/aac|alac/i, 'audio/mp4'],
	[/vorbis|opus/i, 'audio/ogg'],
	[/wma|windows media/i, 'audio/x-ms-wma']
];

const containerTypes: [pattern: RegExp, type: string][] = [
	[/flac/i, 'audio/flac'],
	[/^mpeg$/i, 'audio/mpeg'],
	[/mpeg-4|mp4|m4a/i, 'audio/mp4'],
	[/ogg/i, 'audio/ogg'],
	[/wav/i, 'audio/wav'],
	[/aiff/i, 'audio/aiff'],
	[/asf/i, 'audio/x-ms-wma']
];

function matchType(rows: [RegExp, string][], value: unknown): string | undefined {
	if (typeof value !== 'string' || value === '') return undefined;
	return rows.find(([pattern]) => pattern.test(value))?.[1];
}

function pathOf(href: string): string {
	try {
		return new URL(href).pathname;
	} catch {
		return href;
	}
}

/** Undefined when nothing about the track tells its type. */
export function audioContentType({ href, codec, container }: TypedTrack): string | undefined {
	const byTags = matchType(codecTypes, codec) ?? matchType(containerTypes, container);
	if (byTags) return byTags;
	const extension = href ? fileExtension(pathOf(href)) : '';
	return Object.hasOwn(AUDIO_MIME_TYPES, extension) ? AUDIO_MIME_TYPES[extension] : undefined;
}
