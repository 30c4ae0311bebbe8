// MusicBrainz ids as tags carry them: only a real UUID names an entity in ids and file names; anything
// else (a typo, a URL, a stray text) counts as no id at all.
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function musicBrainzId(value: unknown): string | undefined {
	return typeof value === 'string' && UUID.test(value) ? value : undefined;
}

/** The element of a list of ids (or a single id) at a position, when it is a UUID. */
export function musicBrainzIdAt(value: unknown, index = 0): string | undefined {
	return musicBrainzId(Array.isArray(value) ? value[index] : index === 0 ? value : undefined);
}
