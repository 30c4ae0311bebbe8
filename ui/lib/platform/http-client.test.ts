// @vitest-environment node
// The HTTP client against a loopback server (through the engine-independent fetch of the test runner) and
// against transports that fail with the native service's texts.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { classifyFailure, createHttpClient, HttpError, readerFor, type Transport } from './http-client';

interface Seen {
	method?: string;
	headers: IncomingMessage['headers'];
	body: string;
}

let server: Server;
let base: string;
const seen: Seen[] = [];

// Routes: /status/<code>?type=<content type>&body=<text>; /silent never answers.
beforeAll(async () => {
	server = createServer((req, res) => {
		let body = '';
		req.on('data', (chunk) => (body += chunk));
		req.on('end', () => {
			seen.push({ method: req.method, headers: req.headers, body });
			const url = new URL(req.url!, 'http://x');
			if (url.pathname === '/silent') return;
			const status = Number(url.pathname.split('/')[2] ?? 200);
			const type = url.searchParams.get('type');
			res.writeHead(status, type ? { 'content-type': type } : {});
			res.end(url.searchParams.get('body') ?? '');
		});
	});
	await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
	base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => {
	server.closeAllConnections();
	server.close();
});

/** The test runner's fetch, with the native service's connection time limit as a signal. */
const loopback: Transport = (input, { timeoutMs, ...init } = {}) =>
	fetch(input, { ...init, signal: init.signal ?? AbortSignal.timeout(timeoutMs ?? 10000) });
const http = createHttpClient(loopback);
const at = (path: string, query: Record<string, string> = {}) =>
	`${base}${path}?${new URLSearchParams(query)}`;

describe('responses', () => {
	it.each([
		['JSON with a charset', { type: 'application/json; charset=utf-8', body: '{"a":1}' }, { a: 1 }],
		['no content type', { body: 'plain' }, 'plain'],
		['an SVG image as text', { type: 'image/svg+xml', body: '<svg/>' }, '<svg/>']
	])('a 200 with %s yields the body read accordingly', async (_, query, data) => {
		const response = await http.get(at('/status/200', query));
		expect(response.status).toBe(200);
		expect(response.data).toEqual(data);
	});

	it('reads binary types as a blob', async () => {
		const { data } = await http.get(at('/status/200', { type: 'audio/flac', body: 'fLaC' }));
		expect(data).toBeInstanceOf(Blob);
		expect(await (data as Blob).text()).toBe('fLaC');
	});

	it.each([
		[201, false],
		[399, false],
		[400, true],
		[404, true],
		[503, true]
	])('status %i fails: %s', async (status, fails) => {
		const call = http.get(at(`/status/${status}`, { body: 'nope' }));
		if (!fails) return expect((await call).status).toBe(status);
		const error = await call.catch((e) => e);
		expect(error).toBeInstanceOf(HttpError);
		expect(error).toMatchObject({ name: 'HttpError', message: `HTTP ${status}` });
		expect(error.response).toMatchObject({ status, data: 'nope' });
	});

	it('refuses a JSON answer that nests past the outside bound', async () => {
		const deep = '['.repeat(65) + ']'.repeat(65);
		await expect(http.get(at('/status/200', { type: 'application/json', body: deep }))).rejects.toThrow(
			new SyntaxError('Failed to parse JSON: the value nests deeper than 64 levels')
		);
	});

	it('passes a body that is not the JSON its type announces unchanged', async () => {
		await expect(http.get(at('/status/200', { type: 'application/json', body: '{' }))).rejects.toBeInstanceOf(
			SyntaxError
		);
	});
});

describe('requests', () => {
	it('sends a record as JSON with the JSON headers', async () => {
		seen.length = 0;
		await http.post(at('/status/204'), { q: 'x' });
		expect(seen[0].method).toBe('POST');
		expect(seen[0].body).toBe('{"q":"x"}');
		expect(seen[0].headers).toMatchObject({ 'content-type': 'application/json', accept: 'application/json' });
	});

	it('sends a text with the caller headers only', async () => {
		seen.length = 0;
		await http.post(at('/status/204'), '<s/>', { headers: { 'Content-Type': 'text/xml' } });
		expect(seen[0].body).toBe('<s/>');
		expect(seen[0].headers['content-type']).toBe('text/xml');
		expect(seen[0].headers.accept).not.toBe('application/json');
	});

	it('hands the method, the limits and other options to the transport', async () => {
		const transport = vi.fn<Transport>(() => Promise.resolve(new Response(null, { status: 204 })));
		await createHttpClient(transport).post('http://h/', '', {
			method: 'PUT',
			timeout: 4000,
			stallTimeout: 15000,
			deadline: 60000,
			maxBytes: 1024,
			cache: 'no-store'
		});
		expect(transport).toHaveBeenCalledWith('http://h/', {
			method: 'PUT',
			headers: {},
			body: undefined,
			timeoutMs: 4000,
			stallTimeoutMs: 15000,
			deadlineMs: 60000,
			maxBytes: 1024,
			cache: 'no-store'
		});
	});
});

describe('failures of the transport', () => {
	const failingWith = (failure: unknown) => createHttpClient(() => Promise.reject(failure));

	it.each([
		['error sending request: connection refused', 'ECONNREFUSED'],
		['tcp connect error: os error 61', 'ECONNREFUSED'],
		['No connection could be made', 'ECONNREFUSED'],
		['operation TIMED OUT after 10000 ms', 'ETIMEDOUT'],
		['request canceled while waiting', 'ETIMEDOUT'],
		['dns error: failed to lookup address', 'ENOTFOUND'],
		['Network is unreachable', 'ENETUNREACH'],
		['invalid args `url`', 'REQUEST_CONFIGURATION_WRONG'],
		['Request cancelled', 'AbortError'],
		['url not allowed on the configured scope: http://denied.invalid/', 'GENERIC_NETWORK_ERROR']
	])('%j is %s', async (text, code) => {
		expect(classifyFailure(text)).toBe(code);
		for (const failure of [text, new Error(text), { message: text, source: 'http', context: 'fetch' }]) {
			const error = await failingWith(failure)
				.get('http://h/')
				.catch((e) => e);
			expect(error).toBeInstanceOf(Error);
			expect(error).toMatchObject({ message: text, code });
		}
	});

	it.each([
		['a time-out text', 'operation timed out', 'Request timeout', 'TimeoutError', 'TIMEOUT'],
		[
			'a signal time-out',
			new DOMException('t', 'TimeoutError'),
			'Request timeout',
			'TimeoutError',
			'TIMEOUT'
		],
		['a cancellation text', 'Request cancelled', 'Request aborted', 'AbortError', 'ABORTED'],
		['an abort', new DOMException('a', 'AbortError'), 'Request aborted', 'AbortError', 'ABORTED']
	])('with clarifyTimeoutError, %s becomes a clear error', async (_, failure, message, name, code) => {
		const error = await failingWith(failure)
			.get('http://h/', { clarifyTimeoutError: true })
			.catch((e) => e);
		expect(error).toMatchObject({ message, name, code, status: 499 });
	});

	it.each([
		[
			'text/xml',
			'error reading response for url (http://h/): operation timed out: no complete answer within 20000 ms',
			'ETIMEDOUT'
		],
		[
			'application/json',
			'error reading response for url (http://h/): the body is longer than 8 bytes',
			'GENERIC_NETWORK_ERROR'
		],
		[
			'audio/flac',
			'error reading response for url (http://h/): operation timed out: nothing received for 5000 ms',
			'ETIMEDOUT'
		]
	])('a %s body that fails half-way fails as the transport does', async (type, text, code) => {
		const body = new ReadableStream<Uint8Array>({
			start(controller) {
				controller.enqueue(new TextEncoder().encode('<root>'));
			},
			pull(controller) {
				controller.error(text);
			}
		});
		const client = createHttpClient(async () => new Response(body, { headers: { 'content-type': type } }));
		const error = await client.get('http://h/').catch((e) => e);
		expect(error).toBeInstanceOf(Error);
		expect(error).toMatchObject({ message: text, code });
	});

	it('passes an abort unchanged without clarifyTimeoutError', async () => {
		const abort = new DOMException('a', 'AbortError');
		await expect(failingWith(abort).get('http://h/')).rejects.toBe(abort);
	});

	it('classifies a silent server by its time limit', async () => {
		const error = await http
			.get(`${base}/silent`, { timeout: 200, clarifyTimeoutError: true })
			.catch((e) => e);
		expect(error).toMatchObject({ message: 'Request timeout', code: 'TIMEOUT' });
	});
});

describe('ping', () => {
	it.each([
		['answered 204', () => at('/status/204', { type: 'application/json' }), true],
		['answered 405', () => at('/status/405'), false],
		['where nothing listens', () => 'http://127.0.0.1:9/', false]
	])('%s yields %s', async (_, url, up) => {
		const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
		expect(await http.ping(url())).toBe(up);
		expect(debug.mock.calls.map(([first]) => first)).toEqual(up ? [] : ['PING FAILED |']);
		debug.mockRestore();
	});

	it('sends HEAD with no-store, its time limit bounding the whole answer', async () => {
		const transport = vi.fn<Transport>(() => Promise.resolve(new Response(null, { status: 200 })));
		await createHttpClient(transport).ping('http://h/', { timeout: 1000 });
		expect(transport.mock.calls[0][1]).toMatchObject({
			method: 'HEAD',
			cache: 'no-store',
			timeoutMs: 1000,
			deadlineMs: 1000
		});
	});
});

describe('readerFor', () => {
	it.each([
		[null, 'text'],
		['Application/JSON', 'json'],
		['application/ld+json', 'json'],
		['text/xml', 'text'],
		['application/xml', 'text'],
		['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'blob'],
		['application/octet-stream', 'blob'],
		['image/jpeg', 'blob']
	])('%j reads as %s', (type, reader) => expect(readerFor(type)).toBe(reader));
});
