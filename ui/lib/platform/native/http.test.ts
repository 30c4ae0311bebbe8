// The fetch-compatible client over the native HTTP service: the request it sends, the Response
// it builds from the head and the body, failures, and aborts.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from './fake-host';
import { fetch } from './http';
import { ValueWithBytes } from './invoke';
import { valueWithBytes } from './test-http';

interface Sent {
	cmd: string;
	args: Record<string, unknown>;
	body?: Uint8Array;
	transport?: 'message';
}

let host: FakeHost | undefined;
afterEach(() => {
	host?.uninstall();
	vi.unstubAllGlobals();
});

// The native side's answers by command, as it gives them, whichever way a call comes: as a script
// message or, for a request with a body and a body's reads, by the app scheme.
function nativeHttp(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
	const sent: Sent[] = [];
	vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
		const cmd = decodeURIComponent(url.slice('/__ipc/'.length, url.indexOf('?')));
		const args = JSON.parse(decodeURIComponent(url.slice(url.indexOf('?args=') + 6)));
		sent.push({ cmd, args, body: init?.body as Uint8Array | undefined });
		try {
			const value = await answers[cmd](args);
			if (value instanceof ValueWithBytes) return valueWithBytes(value);
			if (ArrayBuffer.isView(value))
				return new Response(value as Uint8Array<ArrayBuffer>, {
					headers: { 'content-type': 'application/octet-stream' }
				});
			return new Response(JSON.stringify(value), { headers: { 'content-type': 'application/json' } });
		} catch (error) {
			return new Response(JSON.stringify(error), {
				status: 400,
				headers: { 'content-type': 'application/json' }
			});
		}
	});
	host = installFakeHost(
		Object.fromEntries(
			Object.entries(answers).map(([cmd, answer]) => [
				cmd,
				(args) => {
					sent.push({ cmd, args, transport: 'message' });
					return answer(args);
				}
			])
		)
	);
	return sent;
}

const head = (args: Record<string, unknown>, status = 200) => ({
	rid: args.rid,
	status,
	statusText: 'OK',
	url: 'http://127.0.0.1:9/final',
	headers: [
		['Content-Type', 'application/json'],
		['X-Test', 'yes']
	]
});

describe('fetch', () => {
	it('sends method, headers, limits and body, then reads the body by request id', async () => {
		const parts = ['{"a":', '1}', ''];
		const sent = nativeHttp({
			'plugin:http|fetch': (args) => head(args),
			'plugin:http|fetch_read_body': () => new TextEncoder().encode(parts.shift())
		});
		const response = await fetch('http://127.0.0.1:9/x', {
			method: 'post',
			headers: { 'Content-Type': 'application/json' },
			body: '{"q":1}',
			timeoutMs: 2000,
			stallTimeoutMs: 15000,
			deadlineMs: 60000,
			maxBytes: 1024,
			readAheadBytes: 65536
		});
		expect(sent[0].cmd).toBe('plugin:http|fetch');
		expect(sent[0].args).toMatchObject({
			method: 'POST',
			url: 'http://127.0.0.1:9/x',
			headers: [['content-type', 'application/json']],
			timeoutMs: 2000,
			stallTimeoutMs: 15000,
			deadlineMs: 60000,
			maxBytes: 1024,
			readAheadBytes: 65536
		});
		expect(new TextDecoder().decode(sent[0].body)).toBe('{"q":1}');
		expect(sent[0].transport).toBeUndefined();
		expect(response.status).toBe(200);
		expect(response.url).toBe('http://127.0.0.1:9/final');
		expect(response.headers.get('x-test')).toBe('yes');
		expect(await response.json()).toEqual({ a: 1 });
		// Part by part until an empty part ends the body.
		expect(sent.slice(1)).toMatchObject(
			Array(3).fill({ cmd: 'plugin:http|fetch_read_body', args: { rid: sent[0].args.rid } })
		);
	});

	it('hands each part to the reader as it arrives, and a failure after some parts', async () => {
		let release: () => void = () => {};
		const later = new Promise<void>((resolve) => (release = resolve));
		const parts: (() => unknown)[] = [
			() => new TextEncoder().encode('first'),
			() => later.then(() => new TextEncoder().encode('second')),
			() => {
				throw 'error sending request for url (http://a/): transfer closed with 5 bytes remaining';
			}
		];
		nativeHttp({
			'plugin:http|fetch': (args) => head(args),
			'plugin:http|fetch_read_body': () => parts.shift()!()
		});
		const reader = (await fetch('http://a/')).body!.getReader();
		expect(new TextDecoder().decode((await reader.read()).value)).toBe('first');
		const next = reader.read();
		release();
		expect(new TextDecoder().decode((await next).value)).toBe('second');
		await expect(reader.read()).rejects.toBe(
			'error sending request for url (http://a/): transfer closed with 5 bytes remaining'
		);
	});

	it('takes a small body that comes with the head as the whole body, with no call after it', async () => {
		const sent = nativeHttp({
			'plugin:http|fetch': (args) =>
				new ValueWithBytes(
					head(args, 206),
					new Uint8Array([...new TextEncoder().encode('{"ranged":1}'), 0, 255])
				)
		});
		const response = await fetch('http://a/', { headers: { Range: 'bytes=0-13' }, bodyWithHeadBytes: 14 });
		expect(sent).toMatchObject([{ transport: 'message', args: { bodyWithHeadBytes: 14 } }]);
		expect(response.status).toBe(206);
		expect(response.headers.get('x-test')).toBe('yes');
		const bytes = new Uint8Array(await response.arrayBuffer());
		expect(new TextDecoder().decode(bytes.subarray(0, 12))).toBe('{"ranged":1}');
		expect([...bytes.subarray(12)]).toEqual([0, 255]);
	});

	it('reads on by request id past the first bytes that came with the head', async () => {
		const parts = [new TextEncoder().encode(' rest'), new Uint8Array()];
		const sent = nativeHttp({
			'plugin:http|fetch': (args) =>
				new ValueWithBytes({ ...head(args), bodyFollows: true }, new TextEncoder().encode('first')),
			'plugin:http|fetch_read_body': () => parts.shift()
		});
		const response = await fetch('http://a/', { bodyWithHeadBytes: 5 });
		expect(await response.text()).toBe('first rest');
		expect(sent.map(({ cmd }) => cmd)).toEqual([
			'plugin:http|fetch',
			'plugin:http|fetch_read_body',
			'plugin:http|fetch_read_body'
		]);
	});

	it('gives each request its own id', async () => {
		const sent = nativeHttp({
			'plugin:http|fetch': (args) => head(args, 204),
			'plugin:http|fetch_cancel_body': () => null
		});
		await fetch('http://a/');
		await fetch('http://a/');
		const [first, second] = sent.filter(({ cmd }) => cmd === 'plugin:http|fetch');
		expect(second.args.rid).toBe((first.args.rid as number) + 1);
	});

	it('drops the body of a HEAD request or a bodyless status at once', async () => {
		const sent = nativeHttp({
			'plugin:http|fetch': (args) => head(args, 204),
			'plugin:http|fetch_cancel_body': () => null
		});
		const response = await fetch('http://a/', { method: 'HEAD' });
		expect(response.body).toBeNull();
		await vi.waitFor(() =>
			expect(sent.map((c) => c.cmd)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_cancel_body'])
		);
	});

	it('rejects with the service text for the HTTP client to classify', async () => {
		nativeHttp({
			'plugin:http|fetch': () => {
				throw 'url not allowed on the configured scope: http://blocked.halvix.invalid/';
			}
		});
		await expect(fetch('http://blocked.halvix.invalid/')).rejects.toBe(
			'url not allowed on the configured scope: http://blocked.halvix.invalid/'
		);
	});

	it('an abort cancels the native request and rejects with an AbortError', async () => {
		let release: (value: unknown) => void = () => {};
		const sent = nativeHttp({
			'plugin:http|fetch': () =>
				new Promise((_, reject) => {
					release = reject;
				}),
			'plugin:http|fetch_cancel': () => {
				release('Request cancelled');
				return null;
			}
		});
		const controller = new AbortController();
		const pending = fetch('http://a/', { signal: controller.signal });
		await vi.waitFor(() => expect(release).not.toBe(undefined));
		controller.abort();
		await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
		expect(sent[1].cmd).toBe('plugin:http|fetch_cancel');
	});

	// An abort between two reads, as a tag reader or arrayBuffer() meet it: what reads on must end, with
	// the abort, however the native side answers reads after its cancel (here: never).
	it.each([
		[
			'a reader that reads again',
			async (body: ReadableStream<Uint8Array>) => {
				const reader = body.getReader();
				expect(new TextDecoder().decode((await reader.read()).value)).toBe('first');
				return reader.read();
			}
		],
		['arrayBuffer()', (body: ReadableStream<Uint8Array>) => new Response(body).arrayBuffer()]
	])('an abort ends %s with an AbortError', async (_, readOn) => {
		const parts = [new TextEncoder().encode('first')];
		const sent = nativeHttp({
			'plugin:http|fetch': (args) => head(args),
			'plugin:http|fetch_read_body': () => parts.shift() ?? new Promise(() => {}),
			'plugin:http|fetch_cancel': () => null
		});
		const controller = new AbortController();
		const response = await fetch('http://a/', { signal: controller.signal });
		const reading = readOn(response.body!);
		await vi.waitFor(() =>
			expect(sent.filter(({ cmd }) => cmd === 'plugin:http|fetch_read_body')).toHaveLength(2)
		);
		controller.abort();
		await expect(reading).rejects.toMatchObject({ name: 'AbortError' });
		expect(sent.map(({ cmd }) => cmd)).toContain('plugin:http|fetch_cancel');
	});
});
