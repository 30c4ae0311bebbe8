// The lyrics of each track: found in its tags when ingested, or fetched by the player's lyrics panel.
import { db } from './database';
import type { LyricsRecord } from './records';

export function getLyrics(trackId: string): Promise<LyricsRecord | undefined> {
	return db.lyrics.get(trackId);
}

/** A new text keeps the time the track's lyrics were first stored. */
export function saveLyrics({
	trackId,
	content,
	language = 'en'
}: {
	trackId: string;
	content: string;
	language?: string;
}): Promise<string> {
	return db.transaction('rw', db.lyrics, async () => putLyrics({ trackId, content, language }));
}

async function putLyrics({
	trackId,
	content,
	language
}: {
	trackId: string;
	content: string;
	language: string;
}) {
	const now = new Date().toISOString();
	const stored = await db.lyrics.get(trackId);
	return db.lyrics.put({ trackId, content, language, createdAt: stored?.createdAt ?? now, updatedAt: now });
}

type LyricsEntry = { trackId: string; content: string; language?: string };

export function saveLyricsList(list: LyricsEntry[]): Promise<void> {
	return db.transaction('rw', db.lyrics, async () => saveLyricsListInTransaction(list));
}

/** As `saveLyricsList`, inside the caller's transaction over at least the lyrics. */
export async function saveLyricsListInTransaction(list: LyricsEntry[]): Promise<void> {
	await Promise.all(list.map(({ language = 'en', ...entry }) => putLyrics({ ...entry, language })));
}
