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
	return db.transaction('rw', db.lyrics, async () => {
		const now = new Date().toISOString();
		const stored = await db.lyrics.get(trackId);
		return db.lyrics.put({ trackId, content, language, createdAt: stored?.createdAt ?? now, updatedAt: now });
	});
}

export async function saveLyricsList(
	list: { trackId: string; content: string; language?: string }[]
): Promise<void> {
	await Promise.all(list.map(saveLyrics));
}
