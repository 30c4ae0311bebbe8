// A media server's item (any HTTP item but an SMB file) as the tag reader's input: one stream from the
// file's start, taken only as far as the reader reads and then closed, so that only the head travels.
// What the reader wants from well past the bytes taken (the tag blocks some files end with, an index
// written after the audio) is read by ranges where the server answers them. Where it answers none, the
// stream is walked on to where the reader reads on; a look-up of the file's end would walk the whole file
// for a few bytes, so it finds nothing there, unless the stream is asked to keep it whole.
import { blockSource } from './block-source';
import { fetchRange, getWithTimeout, RangesRefusedError, SHORT_READ_AHEAD } from './http-source';
import type { ByteSource } from './range-reader';

/** A read at most this far past the bytes taken waits for the stream rather than asking for a range. */
const STREAM_REACH = 64 * 1024;
/** What one range read takes at least: the usual trailing tags, or an index, in one request. */
const RANGE_BLOCK = 64 * 1024;

export interface ItemStream extends ByteSource {
	readonly fileInfo: { size?: number; mimeType?: string };
	/** Whether the server answered a range: unknown until one was asked for. */
	readonly answersRanges: boolean | undefined;
	/**
	 * From now on every read at or past the bytes taken walks the stream on and keeps all of it, so that a
	 * look-up of the file's end finds it there: false, and nothing changed, once the stream's start is
	 * no longer held.
	 */
	keepWhole(): boolean;
	close(): Promise<void>;
}

/** The stream's bytes taken and kept, one run from `start`; a walk without ranges keeps only what follows it. */
class Run {
	start = 0;
	private bytes = new Uint8Array(0);
	private length = 0;

	get end() {
		return this.start + this.length;
	}

	/** What the run holds of the bytes from `start` to `end`: fewer, or none, past its end. */
	slice(start: number, end: number) {
		return this.bytes.subarray(start - this.start, Math.min(end, this.end) - this.start);
	}

	append(chunk: Uint8Array) {
		if (this.length + chunk.length > this.bytes.length) {
			const grown = new Uint8Array(Math.max(2 * this.bytes.length, this.length + chunk.length));
			grown.set(this.bytes.subarray(0, this.length));
			this.bytes = grown;
		}
		this.bytes.set(chunk, this.length);
		this.length += chunk.length;
	}

	restartAt(start: number) {
		this.start = start;
		this.length = 0;
	}
}

/**
 * One GET of the item: its body, and its length and type as the server gives them. A status outside 2xx
 * fails with "HTTP <status> for <url>".
 */
export async function getItem(url: string, options: Parameters<typeof getWithTimeout>[2] = {}) {
	const response = await getWithTimeout(url, {}, options);
	if (response.status < 200 || response.status > 299) {
		await response.body?.cancel();
		throw new Error(`HTTP ${response.status} for ${url}`);
	}
	const length = response.headers.get('content-length');
	const fileInfo = {
		size: length === null ? undefined : Number.parseInt(length, 10),
		mimeType: response.headers.get('content-type') ?? undefined
	};
	return { body: response.body ?? new Response(new Uint8Array()).body!, fileInfo };
}

export async function openItemStream(url: string): Promise<ItemStream> {
	// The stream's first bytes, where the tags usually are, come with its head.
	const item = await getItem(url, { readAheadBytes: SHORT_READ_AHEAD, bodyWithHeadBytes: SHORT_READ_AHEAD });
	const { fileInfo } = item;
	const { size } = fileInfo;
	const body = item.body.getReader();
	const run = new Run();
	let ended = false;
	let answersRanges: boolean | undefined;
	let keepingWhole = false;
	const blocks =
		size === undefined
			? undefined
			: blockSource(
					{ size, path: url },
					{ size, bytes: new Uint8Array(), tail: new Uint8Array() },
					RANGE_BLOCK,
					async (start, count) => {
						const bytes = await fetchRange(url, start, Math.min(start + count, size), SHORT_READ_AHEAD);
						answersRanges = true;
						return bytes;
					}
				);

	/** Takes the stream on until it holds `end`, keeping what lies from `keepFrom` on. */
	async function takeTo(end: number, keepFrom = run.start) {
		while (!ended && run.end < end) {
			const { value, done } = await body.read();
			if (done) ended = true;
			else if (run.end + value.length <= keepFrom) run.restartAt(run.end + value.length);
			else {
				const skipped = Math.max(0, keepFrom - run.end);
				if (skipped > 0) run.restartAt(keepFrom);
				run.append(value.subarray(skipped));
			}
		}
	}

	/** The bytes by ranges; none where the server answers no ranges. */
	async function byRanges(start: number, count: number) {
		if (!blocks || answersRanges === false) return undefined;
		try {
			return await blocks.read(start, count);
		} catch (error) {
			if (!(error instanceof RangesRefusedError)) throw error;
			answersRanges = false;
			return undefined;
		}
	}

	return {
		fileInfo,
		get answersRanges() {
			return answersRanges;
		},
		async read(start, count, lookUp = false) {
			const end = Math.min(start + count, size ?? Infinity);
			if (end <= start) return new Uint8Array();
			if (start >= run.start && (keepingWhole || start <= run.end + STREAM_REACH)) {
				await takeTo(end);
				return run.slice(start, end);
			}
			const ranged = await byRanges(start, end - start);
			if (ranged) return ranged;
			// Without ranges only the stream reaches on, and never back.
			if (lookUp || start < run.end) return new Uint8Array(end - start);
			await takeTo(end, start);
			return run.slice(start, end);
		},
		keepWhole() {
			keepingWhole = run.start === 0;
			return keepingWhole;
		},
		close: () => body.cancel().catch(() => {})
	};
}
