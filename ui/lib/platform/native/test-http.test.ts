// The page tests' stand-in of the native HTTP service keeps the service's clocks and cancels, so what a
// page test sees is what the app meets: a head does not restart the stall clock, and an abort ends the
// request at once, before its head and in its body, closing the connection.
import type { ServerResponse } from 'node:http';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from './fake-host';
import { fetch } from './http';
import {
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	useFakeClock,
	type LoopbackServer
} from './test-http';

let host: FakeHost;
let server: LoopbackServer;

beforeEach(() => {
	bridgeNativeHttp();
	host = installFakeHost(nativeHttpMessages);
});

afterEach(async () => {
	vi.useRealTimers();
	host.uninstall();
	vi.unstubAllGlobals();
	await server?.close();
});

/** A server that holds each answer until the test lets it go on; `closed` once the client hangs up. */
async function heldServer() {
	let answer: (response: ServerResponse) => void = () => {};
	let hungUp: () => void = () => {};
	const arrived = new Promise<ServerResponse>((resolve) => (answer = resolve));
	const closed = new Promise<void>((resolve) => (hungUp = resolve));
	server = await serveLoopback((request, response) => {
		request.on('close', hungUp);
		answer(response);
	});
	return { arrived, closed };
}

describe('the stall clock', () => {
	it('runs from the connect through the head: only bytes of the body restart it', async () => {
		useFakeClock();
		const { arrived } = await heldServer();
		const answer = fetch(server.url, { stallTimeoutMs: 200 });
		const response = await arrived;
		vi.advanceTimersByTime(150);
		response.writeHead(200, { 'content-type': 'text/plain' });
		response.flushHeaders();
		const head = await answer;
		vi.advanceTimersByTime(100);
		response.end('too late');
		await expect(head.text()).rejects.toBe(
			`error reading response for url (${server.url}): operation timed out: nothing received for 200 ms`
		);
	});
});

describe('a cancel', () => {
	it('before the head ends the request with an AbortError and closes the connection', async () => {
		const { arrived, closed } = await heldServer();
		const controller = new AbortController();
		const answer = fetch(server.url, { signal: controller.signal });
		await arrived;
		controller.abort();
		await expect(answer).rejects.toMatchObject({ name: 'AbortError' });
		await closed;
	});

	it('in the body fails the next read and closes the connection', async () => {
		const { arrived, closed } = await heldServer();
		const controller = new AbortController();
		const answer = fetch(server.url, { signal: controller.signal });
		const response = await arrived;
		response.writeHead(200, { 'content-type': 'text/plain' });
		response.write('first part');
		const reader = (await answer).body!.getReader();
		expect(new TextDecoder().decode((await reader.read()).value)).toBe('first part');
		controller.abort();
		await expect(reader.read()).rejects.toMatchObject({ name: 'AbortError' });
		await closed;
	});
});
