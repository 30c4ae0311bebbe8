// The native file service: every path is checked against the file scope on the native side.
import { invoke } from './invoke';
import { invokeBinary } from './binary';

export function exists(path: string): Promise<boolean> {
	return invoke<boolean>('plugin:fs|exists', { path });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
	await invoke('plugin:fs|mkdir', { path, recursive: options.recursive ?? false });
}

/** The file's bytes, carried without JSON. */
export function readFile(path: string): Promise<Uint8Array> {
	return invokeBinary<Uint8Array>('plugin:fs|read_file', { path });
}

export interface FileRange {
	/** The whole file's length in bytes. */
	size: number;
	/** At most the bytes asked for; fewer at the end of the file. */
	bytes: Uint8Array;
	/** The file's last bytes, when asked for with `tail`. */
	tail: Uint8Array;
}

/**
 * Up to `length` bytes from `offset`, with the file's length, and its last `tail` bytes when asked for:
 * a reader pays only for what it looks at, and gets a file's head and trailing tags in one call.
 */
export async function readFileRange(
	path: string,
	offset: number,
	length: number,
	tail = 0
): Promise<FileRange> {
	const answer = await invokeBinary<Uint8Array>('plugin:fs|read_file_range', { path, offset, length, tail });
	return splitRange(answer, tail);
}

function splitRange(answer: Uint8Array, tail: number): FileRange {
	const view = new DataView(answer.buffer, answer.byteOffset, answer.byteLength);
	const size = Number(view.getBigUint64(0, true));
	const tailLength = Math.min(tail, size);
	return {
		size,
		bytes: answer.subarray(8, answer.length - tailLength),
		tail: answer.subarray(answer.length - tailLength)
	};
}

/**
 * The opening of each track file, in one call: one round trip opens a whole folder. Each file's head and
 * tail are as long as its kind's tags and stream headers take (the native side reads the lengths the
 * format writes down), `length` and `tail` for a kind it does not know. A file that cannot be read
 * answers its error text in its place; the others still arrive.
 */
export async function readFileHeads(
	paths: string[],
	length: number,
	tail = 0
): Promise<(FileRange | { error: string })[]> {
	const answer = await invokeBinary<Uint8Array>('plugin:fs|read_file_heads', { paths, length, tail });
	const view = new DataView(answer.buffer, answer.byteOffset, answer.byteLength);
	const entries: (FileRange | { error: string })[] = [];
	for (let at = 0; entries.length < paths.length;) {
		const read = answer[at] === 1;
		const payload = answer.subarray(at + 5, at + 5 + view.getUint32(at + 1, true));
		entries.push(read ? splitOpening(payload) : { error: new TextDecoder().decode(payload) });
		at += 5 + payload.length;
	}
	return entries;
}

// The file's length (8 bytes), the head's length (4 bytes), the head, then the tail.
function splitOpening(payload: Uint8Array): FileRange {
	const view = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
	const headEnd = 12 + view.getUint32(8, true);
	return {
		size: Number(view.getBigUint64(0, true)),
		bytes: payload.subarray(12, headEnd),
		tail: payload.subarray(headEnd)
	};
}

export function readTextFile(path: string): Promise<string> {
	return invoke<string>('plugin:fs|read_text_file', { path });
}

/** Replaces the file whole: a reader never sees it half written. */
export async function writeFile(path: string, data: Uint8Array | ArrayBuffer): Promise<void> {
	await invokeBinary('plugin:fs|write_file', { path }, data);
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
	await invoke('plugin:fs|write_text_file', { path, contents });
}

export async function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
	await invoke('plugin:fs|remove', { path, recursive: options.recursive ?? false });
}
