// Reading JSON text that comes from outside the app, with a nesting bound no real record reaches: a deep
// value would make every later walk of it (storing, cloning, writing the export) recurse past the stack.
export const JSON_DEPTH_LIMIT = 64;

/** The longest answer of an outside lookup taken: a few MiB, far above any real one, so that a broken or
 * hostile endpoint cannot grow the page without bound. */
export const OUTSIDE_JSON_MAX_BYTES = 4 * 1024 * 1024;

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const OPENERS = new Set([0x5b, 0x7b]);
const CLOSERS = new Set([0x5d, 0x7d]);

/** The depth is counted in one pass over the text before the engine parses it. */
export function parseOutsideJson(text: string): unknown {
	let depth = 0;
	let inString = false;
	for (let i = 0; i < text.length; i++) {
		const c = text.charCodeAt(i);
		if (inString) {
			if (c === BACKSLASH) i++;
			else if (c === QUOTE) inString = false;
		} else if (c === QUOTE) {
			inString = true;
		} else if (OPENERS.has(c)) {
			if (++depth > JSON_DEPTH_LIMIT)
				throw new SyntaxError(`Failed to parse JSON: the value nests deeper than ${JSON_DEPTH_LIMIT} levels`);
		} else if (CLOSERS.has(c)) {
			depth--;
		}
	}
	return JSON.parse(text);
}
