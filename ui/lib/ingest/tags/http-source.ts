// An HTTP resource as a byte source: one ranged GET per read, of exactly the bytes asked for (cut at the
// file's end, since a media server refuses a range past it), behind a probe that checks the server
// answers ranges and tells the file's length and type. A range's bytes come with its answer's head, so
// each request is one call to the native side.
import { fetch } from '$lib/platform/native/http';
import { RangeReader, type ByteSource } from './range-reader';

/** Connect and stall limit of every tag-reading request, so one silent server cannot hold the job queue. */
export const TAG_REQUEST_TIMEOUT_MS = 15000;
/** The longest one tag-reading request may take in all, so an endless item cannot hold the job queue
 * either: a trickling server, or a walk for the length over a stream that never ends (where the server
 * answers no ranges, the walk reads the item whole). */
export const TAG_REQUEST_DEADLINE_MS = 120_000;

/**
 * How far the native service reads ahead of a reader that takes only the first bytes of a body: a track's
 * head, or the probe that a media server answers with the rest of the file. What the service holds, and
 * the socket's buffers behind it, have crossed the network when the body is closed.
 */
export const SHORT_READ_AHEAD = 16 * 1024;

export function getWithTimeout(
	url: string,
	headers: Record<string, string> = {},
	{ readAheadBytes, bodyWithHeadBytes }: { readAheadBytes?: number; bodyWithHeadBytes?: number } = {}
): Promise<Response> {
	return fetch(url, {
		headers,
		timeoutMs: TAG_REQUEST_TIMEOUT_MS,
		stallTimeoutMs: TAG_REQUEST_TIMEOUT_MS,
		deadlineMs: TAG_REQUEST_DEADLINE_MS,
		readAheadBytes,
		bodyWithHeadBytes
	});
}

/** A ranged GET whose answer, of at most the range's bytes, comes in one call with its head. */
function getRange(url: string, start: number, end: number, readAheadBytes?: number) {
	return getWithTimeout(
		url,
		{ Range: `bytes=${start}-${end - 1}` },
		{ readAheadBytes, bodyWithHeadBytes: end - start }
	);
}

/** A server that does not answer a range as asked: it sends the whole file, or refuses. */
export class RangesRefusedError extends Error {}

/** The bytes from `start` up to `end` (not included), by one ranged GET that must be answered 206. */
export async function fetchRange(
	url: string,
	start: number,
	end: number,
	readAheadBytes?: number
): Promise<Uint8Array> {
	const response = await getRange(url, start, end, readAheadBytes);
	if (response.status !== 206) {
		await response.body?.cancel();
		throw new RangesRefusedError(`Range requests not supported (status ${response.status}) for ${url}`);
	}
	return new Uint8Array(await response.arrayBuffer());
}

/** The total after the last "/" of a Content-Range value; none when it is not given in digits. */
function totalLength(contentRange: string | null): number | undefined {
	const match = /\/(\d+)$/.exec(contentRange ?? '');
	return match ? Number(match[1]) : undefined;
}

export async function openRangeSource(url: string): Promise<ByteSource> {
	const probe = await getRange(url, 0, 1, SHORT_READ_AHEAD);
	await probe.body?.cancel();
	if (probe.status < 200 || probe.status > 299)
		throw new Error(`Request failed for ${url} (status: ${probe.status})`);
	if (probe.status !== 206) throw new RangesRefusedError(`Server does not support Range requests for ${url}`);
	const fileInfo = {
		url,
		size: totalLength(probe.headers.get('content-range')),
		mimeType: probe.headers.get('content-type') ?? undefined
	};
	return {
		fileInfo,
		async read(start, count) {
			const end = Math.min(start + count, fileInfo.size ?? Infinity);
			if (end <= start) return new Uint8Array();
			return fetchRange(url, start, end);
		}
	};
}

export async function openRangeReader(url: string): Promise<RangeReader> {
	return new RangeReader(await openRangeSource(url));
}
