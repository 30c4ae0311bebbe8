// Test support: real loopback HTTP servers, and the app scheme's HTTP service carried over Node's own client,
// so that page code using the native fetch talks to those servers for real.
import { createServer, type RequestListener, type Server } from 'node:http';
import { vi } from 'vitest';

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

/** The arguments of every request the bridge carried, in order, for tests that check what was asked. */
export const bridgedFetches: Record<string, unknown>[] = [];

export type BinaryCommand = (args: Record<string, unknown>, body?: BodyInit) => Promise<Response>;

/**
 * Answers the app scheme's "plugin:http|fetch" and "...|fetch_read_body" as the native service does,
 * and any other byte-carrying command a test adds.
 */
export function bridgeNativeHttp(others: Record<string, BinaryCommand> = {}): void {
	const realFetch = globalThis.fetch;
	const bodies = new Map<number, ReadableStreamDefaultReader<Uint8Array<ArrayBuffer>>>();
	const commands: Record<string, BinaryCommand> = {
		'plugin:http|fetch': async (args, body) => {
			bridgedFetches.push(args);
			const { rid, method, url, headers, timeoutMs } = args;
			try {
				const response = await realFetch(url as string, {
					method: method as string,
					headers: headers as [string, string][],
					body,
					signal: timeoutMs ? AbortSignal.timeout(timeoutMs as number) : undefined
				});
				if (response.body) bodies.set(rid as number, response.body.getReader());
				return Response.json({
					rid,
					status: response.status,
					statusText: response.statusText,
					url,
					headers: [...response.headers]
				});
			} catch (error) {
				return Response.json(`Network error: ${(error as Error).message}`, { status: 400 });
			}
		},
		// The next part of the body, or no bytes at its end.
		'plugin:http|fetch_read_body': async ({ rid }) => {
			const part = await bodies.get(rid as number)?.read();
			if (!part || part.done) bodies.delete(rid as number);
			return new Response(part?.value ?? new Uint8Array(), {
				headers: { 'content-type': 'application/octet-stream' }
			});
		},
		...others
	};
	vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
		const cmd = decodeURIComponent(url.slice('/__ipc/'.length, url.indexOf('?')));
		return commands[cmd](
			JSON.parse(decodeURIComponent(url.slice(url.indexOf('?args=') + 6))),
			init?.body ?? undefined
		);
	});
}

/** The commands the HTTP service answers through the script handler rather than the app scheme. */
export const nativeHttpCancels = {
	'plugin:http|fetch_cancel': () => null,
	'plugin:http|fetch_cancel_body': () => null
};
