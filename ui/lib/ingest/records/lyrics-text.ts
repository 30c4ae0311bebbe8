// Lyrics as tags hold them, turned into plain text: timed (LRC) lyrics lose their time stamps and
// metadata lines.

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

export function pickLyrics(
	lyrics: readonly TagLyrics[] | null | undefined
): { content: string; language: string } | undefined {
	if (!lyrics || lyrics.length === 0) return undefined;
	const entry = lyrics.find((l) => !!l.text) ?? lyrics[0];
	if (!entry.text) return undefined;
	const content = cleanLyrics(entry.text);
	return content ? { content, language: entry.language || 'en' } : undefined;
}
