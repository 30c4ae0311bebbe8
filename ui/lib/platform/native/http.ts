// A fetch-compatible client over the native HTTP service: the page has no network of its own.
// The request id is chosen here, so an abort can reach the native side before any answer did.
// The body streams: each read brings what has arrived since the last one, and an empty read is its end;
// a small body the caller expects may come whole with the head instead, in one call in place of three,
// or the first bytes of a longer one.
import { invoke, ValueWithBytes } from './invoke';
import { invokeBinary, invokeBinaryStream } from './binary';

interface Head {
	rid: number;
	status: number;
	statusText: string;
	url: string;
	headers: [string, string][];
	/** The bytes with the head are the body's first: the rest streams. */
	bodyFollows?: boolean;
}

export type FetchInit = RequestInit & {
	/** How long setting up the connection may take, in milliseconds. */
	timeoutMs?: number;
	/** How long the request may then receive nothing, the server's thinking included (the service's 30 s). */
	stallTimeoutMs?: number;
	/** How long the whole exchange may take, body included; no bound when absent. */
	deadlineMs?: number;
	/** The longest body taken: the transfer ends with a failure once it would pass this. */
	maxBytes?: number;
	/** How much of the body the service takes ahead of the reads (8 MiB when absent): a reader that needs
	 * only the start of a large body keeps the rest from crossing the network before it closes it. */
	readAheadBytes?: number;
	/** A body of at most this many bytes comes whole with the head, in the one call that asks; of a longer
	 * one, the first bytes come with the head, and the rest streams. For small answers (a range of a file)
	 * and the start of a long one (a track's tags): each call to the native side costs far more than the
	 * bytes it carries. */
	bodyWithHeadBytes?: number;
};

/** The limits of a small lookup that must end within `ms` whatever the server does: the connect, each
 * silence and the whole answer. */
export const lookupLimits = (ms: number) => ({ timeoutMs: ms, stallTimeoutMs: ms, deadlineMs: ms });

// A page reload starts a new count, so it begins at a random point rather than at 1.
let nextRid = Math.floor(Math.random() * 2 ** 31) * 1024;

const bodyless = new Set([101, 103, 204, 205, 304]);

async function bodyBytes(body: BodyInit | null | undefined): Promise<Uint8Array | undefined> {
	if (body === undefined || body === null) return undefined;
	if (typeof body === 'string') return new TextEncoder().encode(body);
	if (body instanceof Uint8Array) return body;
	if (body instanceof ArrayBuffer) return new Uint8Array(body);
	if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
	if (body instanceof URLSearchParams) return new TextEncoder().encode(body.toString());
	if (body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
	throw new TypeError('Unsupported request body for the native HTTP service');
}

function abortError(): DOMException {
	return new DOMException('Request cancelled', 'AbortError');
}

export async function fetch(input: string | URL | Request, init: FetchInit = {}): Promise<Response> {
	const request = input instanceof Request ? input : undefined;
	const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
	const method = (init.method ?? request?.method ?? 'GET').toUpperCase();
	const headers = new Headers(init.headers ?? request?.headers);
	if (init.body instanceof URLSearchParams && !headers.has('content-type'))
		headers.set('content-type', 'application/x-www-form-urlencoded;charset=UTF-8');
	const body = await bodyBytes(init.body);
	const signal = init.signal ?? request?.signal;
	if (signal?.aborted) throw abortError();

	const rid = nextRid++;
	const cancel = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
	signal?.addEventListener('abort', cancel, { once: true });
	let answer: Head | ValueWithBytes<Head>;
	try {
		const args = {
			rid,
			method,
			url,
			headers: [...headers.entries()],
			timeoutMs: init.timeoutMs,
			stallTimeoutMs: init.stallTimeoutMs,
			deadlineMs: init.deadlineMs,
			maxBytes: init.maxBytes,
			readAheadBytes: init.readAheadBytes,
			bodyWithHeadBytes: init.bodyWithHeadBytes
		};
		// A request without a body goes as a script message, which costs both sides far less than a load
		// of the app scheme; a body's bytes can only cross by the scheme.
		answer = await (body
			? invokeBinary<Head | ValueWithBytes<Head>>('plugin:http|fetch', args, body)
			: invoke<Head | ValueWithBytes<Head>>('plugin:http|fetch', args));
	} catch (error) {
		signal?.removeEventListener('abort', cancel);
		if (signal?.aborted) throw abortError();
		throw error;
	}

	const head = answer instanceof ValueWithBytes ? answer.value : answer;
	const first = answer instanceof ValueWithBytes ? answer.bytes : undefined;
	let responseBody: ReadableStream<Uint8Array> | Uint8Array<ArrayBuffer> | null = null;
	if (first && !head.bodyFollows) {
		signal?.removeEventListener('abort', cancel);
		if (!bodyless.has(head.status)) responseBody = first;
	} else if (method === 'HEAD' || bodyless.has(head.status)) {
		signal?.removeEventListener('abort', cancel);
		void invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {});
	} else {
		// The native side refuses every read after a cancel; the stream errors at the abort itself, so
		// that a consumer between two reads (a tag reader, arrayBuffer()) ends at once.
		let abortBody = () => {};
		responseBody = new ReadableStream<Uint8Array>({
			start(controller) {
				if (first?.length) controller.enqueue(first);
				abortBody = () => controller.error(abortError());
				signal?.addEventListener('abort', abortBody, { once: true });
			},
			async pull(controller) {
				try {
					const part = (await invokeBinaryStream('plugin:http|fetch_read_body', { rid })).getReader();
					let empty = true;
					for (let piece = await part.read(); !piece.done; piece = await part.read()) {
						empty = false;
						controller.enqueue(piece.value);
					}
					if (!empty) return;
					controller.close();
				} catch (error) {
					controller.error(signal?.aborted ? abortError() : error);
				}
				signal?.removeEventListener('abort', cancel);
				signal?.removeEventListener('abort', abortBody);
			},
			cancel() {
				signal?.removeEventListener('abort', cancel);
				signal?.removeEventListener('abort', abortBody);
				return invoke('plugin:http|fetch_cancel_body', { rid }).then(() => undefined);
			}
		});
	}
	const response = new Response(responseBody, {
		status: head.status,
		statusText: head.statusText,
		headers: head.headers
	});
	Object.defineProperty(response, 'url', { value: head.url });
	return response;
}
