// Lyrics as tags hold them, turned into plain text: timed (LRC) lyrics lose their time stamps and
// metadata lines.
import type { IAudioMetadata } from 'music-metadata';

export interface TagLyrics {
	text?: string | null;
	language?: string | null;
}

const TIME_STAMP = /^\[\d{2}:\d{2}(?:[.:]\d{1,3})?\]/;
const LEADING_TIME_STAMP = /^\[\d{2}:\d{2}(?:[.:]\d{1,3})?\]\s*/;
const METADATA_LINE = /^\[[A-Za-z]+:/;

export function cleanLyrics(text: string): string {
	if (!text) return '';
	const lines = text.split(/\r?\n/).map((line) => line.trim());
	if (!lines.some((line) => TIME_STAMP.test(line))) return text.trim();
	return lines
		.map((line) => (METADATA_LINE.test(line) ? '' : line.replace(LEADING_TIME_STAMP, '')))
		.join('\n')
		.replace(/\n{3,}/g, '\n\n')
		.trim();
}

/** The tags that hold lyrics as plain text, by tag type; an ID3 frame holds them already parted. */
const TEXT_LYRICS_TAGS: Readonly<Record<string, readonly string[]>> = {
	vorbis: ['LYRICS', 'UNSYNCEDLYRICS'],
	iTunes: ['©lyr'],
	APEv2: ['Lyrics'],
	asf: ['WM/Lyrics']
};

/**
 * Lyrics stored as text, as the file holds them. The tag reader's own reading of such a text keeps only
 * the lines stamped to the hundredth of a second, so the text is taken raw and cleaned here.
 */
export function textLyrics(native: IAudioMetadata['native'] | undefined): TagLyrics[] {
	return Object.entries(native ?? {}).flatMap(([tagType, tags]) => {
		const ids = TEXT_LYRICS_TAGS[tagType] ?? [];
		return tags.flatMap(({ id, value }) =>
			ids.includes(id) && typeof value === 'string' ? [{ text: value }] : []
		);
	});
}

export function pickLyrics(
	lyrics: readonly TagLyrics[] | null | undefined
): { content: string; language: string } | undefined {
	if (!lyrics || lyrics.length === 0) return undefined;
	const entry = lyrics.find((l) => !!l.text) ?? lyrics[0];
	if (!entry.text) return undefined;
	const content = cleanLyrics(entry.text);
	return content ? { content, language: entry.language || 'en' } : undefined;
}
