// Test support: real loopback HTTP servers, and the app scheme's HTTP service carried over Node's own client,
// so that page code using the native fetch talks to those servers for real.
import {
	createServer,
	request as httpRequest,
	type IncomingMessage,
	type RequestListener,
	type Server
} from 'node:http';
import { vi } from 'vitest';
import { VALUE_WITH_BYTES } from './binary';
import type { FetchInit } from './http';
import { ValueWithBytes } from './invoke';

export interface LoopbackServer {
	url: string;
	close(): Promise<void>;
}

/** Listens on any free port of 127.0.0.1 unless a test needs a device's own loopback address or port. */
export function serveLoopback(
	handler: RequestListener,
	{ host = '127.0.0.1', port = 0 }: { host?: string; port?: number } = {}
): Promise<LoopbackServer> {
	const server: Server = createServer(handler);
	return new Promise((resolve) =>
		server.listen(port, host, () => {
			const { port } = server.address() as { port: number };
			resolve({
				url: `http://${host}:${port}`,
				close: () => new Promise((done) => server.close(() => done()))
			});
		})
	);
}

/**
 * The arguments of every request the bridge carried, in order, for tests that check what was asked, each
 * with `bodyBytes`: how much of its body the page has read so far.
 */
export const bridgedFetches: (Record<string, unknown> & { bodyBytes: number })[] = [];

/** The name of every command the bridge carried, in order: each is one call from the page to the host. */
export const bridgedCalls: string[] = [];

export type BinaryCommand = (args: Record<string, unknown>, body?: BodyInit) => Promise<Response>;

interface Limits {
	connectMs: number;
	stallMs: number;
	deadlineMs?: number;
	maxBytes?: number;
	readAheadBytes?: number;
}

// The service's own limits when a caller names none.
const defaultConnectMs = 30_000;
const defaultStallMs = 30_000;

// Node's socket errors in the service's words, for tests that check what a user would read.
function cause(error: NodeJS.ErrnoException): string {
	const words: Record<string, string> = {
		ECONNREFUSED: 'connection refused',
		ENETUNREACH: 'network unreachable',
		EHOSTUNREACH: 'host unreachable',
		ENOTFOUND: 'dns error: failed to look up address'
	};
	return words[error.code ?? ''] ?? error.message;
}

interface Exchange {
	head: Promise<IncomingMessage>;
	body: ReadableStream<Uint8Array<ArrayBuffer>>;
	cancel(): void;
}

const CANCELLED = 'Request cancelled';

/** The exchanges under way, by request id, for the cancel commands to reach. */
const exchanges = new Map<number, Exchange>();

/**
 * One request under the limits the native service applies, failing with its texts: the connect limit
 * bounds only the connect, the stall clock then runs from the connect and restarts with every byte of the
 * body that arrives (the head moves no bytes of it), the deadline bounds the whole exchange, body
 * included, and a body past its bound ends the transfer (refused unread when its announced length is
 * already too long). A cancel ends it at once: the head, or the body's next read, fails with the
 * service's text.
 */
function exchange(
	rid: number,
	url: string,
	method: string,
	headers: [string, string][],
	body: unknown,
	limits: Limits
): Exchange {
	let headDone = false;
	let end: (error: Error) => void = () => {};
	const failure = (cause: string) =>
		`${headDone ? 'error reading response' : 'error sending request'} for url (${url}): ${cause}`;
	const fail = (text: string) => end(new Error(failure(text)));
	const request = httpRequest(url, { method, headers: Object.fromEntries(headers), agent: false });
	// Once the exchange has ended, failed or been cancelled, nothing more reaches the reader.
	let settled = false;
	let stall: ReturnType<typeof setTimeout> | undefined;
	const restartStall = () => {
		clearTimeout(stall);
		stall = setTimeout(
			() => fail(`operation timed out: nothing received for ${limits.stallMs} ms`),
			limits.stallMs
		);
	};
	const connect = setTimeout(() => fail('operation timed out'), limits.connectMs);
	const deadline =
		limits.deadlineMs === undefined
			? undefined
			: setTimeout(
					() => fail(`operation timed out: no complete answer within ${limits.deadlineMs} ms`),
					limits.deadlineMs
				);
	const settle = () => {
		settled = true;
		exchanges.delete(rid);
		[connect, stall, deadline].forEach(clearTimeout);
	};
	request.on('socket', (socket) =>
		socket.once('connect', () => {
			clearTimeout(connect);
			restartStall();
		})
	);

	let bodyController!: ReadableStreamDefaultController<Uint8Array<ArrayBuffer>>;
	// A caller that reads little ahead holds the transfer back while that much waits unread.
	let answer: IncomingMessage | undefined;
	const bodyStream = new ReadableStream<Uint8Array<ArrayBuffer>>(
		{
			start: (controller) => void (bodyController = controller),
			pull: () => void answer?.resume(),
			cancel: () => {
				settle();
				request.destroy();
			}
		},
		new ByteLengthQueuingStrategy({ highWaterMark: limits.readAheadBytes ?? Infinity })
	);
	const head = new Promise<IncomingMessage>((resolve, reject) => {
		end = (error) => {
			if (settled) return;
			settle();
			request.destroy();
			if (headDone) bodyController.error(error);
			else reject(error);
		};
		request.on('error', (error) => fail(cause(error)));
		request.on('response', (response) => {
			const announced = Number(response.headers['content-length'] ?? 0);
			if (limits.maxBytes !== undefined && announced > limits.maxBytes)
				return fail(`the body is longer than ${limits.maxBytes} bytes`);
			headDone = true;
			resolve(response);
			let received = 0;
			response.on('data', (chunk: Buffer) => {
				if (settled) return;
				received += chunk.length;
				if (limits.maxBytes !== undefined && received > limits.maxBytes)
					return fail(`the body is longer than ${limits.maxBytes} bytes`);
				restartStall();
				bodyController.enqueue(new Uint8Array(chunk));
				if ((bodyController.desiredSize ?? 1) <= 0) {
					answer = response;
					response.pause();
				}
			});
			response.on('end', () => {
				if (settled) return;
				settle();
				bodyController.close();
			});
			response.on('error', (error) => fail(cause(error)));
		});
	});
	request.end(body === undefined ? undefined : Buffer.from(body as Uint8Array));
	const carried = { head, body: bodyStream, cancel: () => end(new Error(CANCELLED)) };
	if (!settled) exchanges.set(rid, carried);
	return carried;
}

type BodyReader = Pick<ReadableStreamDefaultReader<Uint8Array<ArrayBuffer>>, 'read'>;

/** What was taken of a body past what came with its head, then the rest of it. */
function readingOn(taken: Uint8Array<ArrayBuffer>, rest: BodyReader): BodyReader {
	let left: Uint8Array<ArrayBuffer> | undefined = taken.length > 0 ? taken : undefined;
	return {
		read: () => {
			const value = left;
			left = undefined;
			return value ? Promise.resolve({ done: false, value }) : rest.read();
		}
	};
}

/** A value and bytes as the app scheme answers them: the value's JSON text after its length, then the bytes. */
export function valueWithBytes({ value, bytes }: ValueWithBytes<unknown>): Response {
	const text = new TextEncoder().encode(JSON.stringify(value));
	const answer = new Uint8Array(4 + text.length + bytes.length);
	new DataView(answer.buffer).setUint32(0, text.length, true);
	answer.set(text, 4);
	answer.set(bytes, 4 + text.length);
	return new Response(answer, { headers: { 'content-type': VALUE_WITH_BYTES } });
}

/** The arguments of "plugin:http|fetch", as the page's client sends them. */
type FetchArgs = { rid: number; method: string; url: string; headers: [string, string][] } & Pick<
	FetchInit,
	'timeoutMs' | 'stallTimeoutMs' | 'deadlineMs' | 'maxBytes' | 'readAheadBytes' | 'bodyWithHeadBytes'
>;

/** The bodies being read on by request id, and the requests whose bodies are counted as they are read. */
const bodies = new Map<number, BodyReader>();
const carriedFetches = new Map<number, (typeof bridgedFetches)[number]>();

/**
 * "plugin:http|fetch" as the native service answers it: the head, or the head with the body's bytes (its
 * first bytes, where `bodyFollows`); a failure throws the service's text.
 */
async function carryFetch(args: Record<string, unknown>, body?: BodyInit): Promise<unknown> {
	const carried = { ...args, bodyBytes: 0 };
	bridgedFetches.push(carried);
	carriedFetches.set(args.rid as number, carried);
	const {
		rid,
		method,
		url,
		headers,
		timeoutMs,
		stallTimeoutMs,
		deadlineMs,
		maxBytes,
		readAheadBytes,
		bodyWithHeadBytes
	} = args as FetchArgs;
	const limits = {
		connectMs: timeoutMs ?? defaultConnectMs,
		stallMs: stallTimeoutMs ?? defaultStallMs,
		deadlineMs,
		maxBytes,
		readAheadBytes
	};
	let response: IncomingMessage;
	let exchanged: Exchange;
	try {
		exchanged = exchange(rid, url, method, headers, body, limits);
		response = await exchanged.head;
	} catch (error) {
		throw (error as Error).message;
	}
	const head = {
		rid,
		status: response.statusCode,
		statusText: response.statusMessage,
		url,
		headers: Object.entries(response.headers).flatMap(([name, value]) =>
			(Array.isArray(value) ? value : [value ?? '']).map((one) => [name, one])
		)
	};
	const reader = exchanged.body.getReader();
	if (bodyWithHeadBytes === undefined || method === 'HEAD') {
		bodies.set(rid, reader);
		return head;
	}
	// A body within its bound comes with the head; of a longer one, as many first bytes as the bound takes.
	const taken: Uint8Array<ArrayBuffer>[] = [];
	let size = 0;
	while (size <= bodyWithHeadBytes) {
		let part: ReadableStreamReadResult<Uint8Array<ArrayBuffer>>;
		try {
			part = await reader.read();
		} catch (error) {
			throw (error as Error).message;
		}
		if (part.done) {
			carried.bodyBytes = size;
			carriedFetches.delete(rid);
			return new ValueWithBytes(head, joined(taken, size));
		}
		taken.push(part.value);
		size += part.value.length;
	}
	const whole = joined(taken, size);
	carried.bodyBytes = bodyWithHeadBytes;
	bodies.set(rid, readingOn(whole.slice(bodyWithHeadBytes), reader));
	return new ValueWithBytes({ ...head, bodyFollows: true }, whole.slice(0, bodyWithHeadBytes));
}

function joined(parts: Uint8Array<ArrayBuffer>[], size: number): Uint8Array<ArrayBuffer> {
	const whole = new Uint8Array(size);
	parts.reduce((at, part) => (whole.set(part, at), at + part.length), 0);
	return whole;
}

/**
 * Answers the app scheme's "plugin:http|fetch" (a request with a body) and "...|fetch_read_body" as the
 * native service does, and any other byte-carrying command a test adds; `nativeHttpMessages` answers the
 * rest of the service's calls, which come as script messages.
 */
export function bridgeNativeHttp(others: Record<string, BinaryCommand> = {}): void {
	bodies.clear();
	carriedFetches.clear();
	const commands: Record<string, BinaryCommand> = {
		'plugin:http|fetch': async (args, body) => {
			try {
				const answer = await carryFetch(args, body);
				return answer instanceof ValueWithBytes ? valueWithBytes(answer) : Response.json(answer);
			} catch (error) {
				return Response.json(error, { status: 400 });
			}
		},
		// The next part of the body, or no bytes at its end; the transfer's failure as the service answers it.
		'plugin:http|fetch_read_body': async ({ rid }) => {
			try {
				const part = await bodies.get(rid as number)?.read();
				const carried = carriedFetches.get(rid as number);
				if (carried) carried.bodyBytes += part?.value?.length ?? 0;
				if (!part || part.done) {
					bodies.delete(rid as number);
					carriedFetches.delete(rid as number);
				}
				return new Response(part?.value ?? new Uint8Array(), {
					headers: { 'content-type': 'application/octet-stream' }
				});
			} catch (error) {
				bodies.delete(rid as number);
				carriedFetches.delete(rid as number);
				return Response.json((error as Error).message, { status: 400 });
			}
		},
		...others
	};
	vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
		const cmd = decodeURIComponent(url.slice('/__ipc/'.length, url.indexOf('?')));
		bridgedCalls.push(cmd);
		return commands[cmd](
			JSON.parse(decodeURIComponent(url.slice(url.indexOf('?args=') + 6))),
			init?.body ?? undefined
		);
	});
}

/** Both stop the transfer; an unknown id is already finished with, which is what the caller wants. */
function cancelExchange({ rid }: Record<string, unknown>): null {
	exchanges.get(rid as number)?.cancel();
	return null;
}

/** The commands the HTTP service answers through the script handler rather than the app scheme. */
export const nativeHttpMessages = {
	'plugin:http|fetch': (args: Record<string, unknown>) => {
		bridgedCalls.push('plugin:http|fetch');
		return carryFetch(args);
	},
	'plugin:http|fetch_cancel': cancelExchange,
	'plugin:http|fetch_cancel_body': cancelExchange
};

/** Takes the connection and never answers. */
export const staysSilent: RequestListener = () => {};

/**
 * Answers its head at once and then one space a second of the test's clock, for ever: a server that never
 * stalls and never ends.
 */
export const trickles: RequestListener = (_request, response) => {
	response.writeHead(200, { 'content-type': 'application/json' });
	const tick = () => {
		if (response.destroyed) return;
		response.write(' ');
		setTimeout(tick, 1000);
	};
	tick();
};

/** The stand-in's clocks (and a trickling server's) on fake time, moved on by `passTime`. */
export function useFakeClock(): void {
	vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
}

/**
 * Moves the fake clock on by `ms`, a second at a time, letting the loopback traffic through after each
 * second, so a byte sent in one second restarts the stall clock before the next.
 */
export async function passTime(ms: number): Promise<void> {
	for (let left = ms; left > 0; left -= 1000) {
		vi.advanceTimersByTime(Math.min(1000, left));
		for (let turn = 0; turn < 3; turn++) await new Promise((resolve) => setImmediate(resolve));
	}
}

/** Answers JSON of no announced length and never ends it, as fast as the client takes it. */
export const endless: RequestListener = (_request, response) => {
	response.writeHead(200, { 'content-type': 'application/json' });
	const spaces = Buffer.alloc(64 * 1024, ' ');
	const pour = () => {
		while (!response.destroyed && response.write(spaces));
		if (!response.destroyed) response.once('drain', pour);
	};
	pour();
};
