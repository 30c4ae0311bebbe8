// MusicBrainz ids, which file tags and pasted addresses hand us and which become part of request paths.

const mbidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** Whether the value is a MusicBrainz id (a UUID), in either letter case. */
export function isMbid(value: unknown): value is string {
	return typeof value === 'string' && mbidPattern.test(value);
}

/** Only a MusicBrainz id may go into a path, so a tag cannot steer the request anywhere else. */
export function requireMbid(value: unknown, what: string): string {
	if (!isMbid(value)) throw new Error(`Invalid MusicBrainz ${what} id: ${JSON.stringify(value)}`);
	return value;
}
