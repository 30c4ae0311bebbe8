// The analytics client against a loopback capture server, and with no address at all.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAnalyticsClient } from './analytics-client';
import { createHttpClient } from './http-client';

interface Capture {
	path: string;
	body: {
		api_key: string;
		event: string;
		distinct_id: string;
		timestamp: string;
		properties: Record<string, any>;
	};
}

let server: Server;
let host: string;
let captures: Capture[] = [];
let refuse = false;

beforeAll(async () => {
	server = createServer((req, res) => {
		let body = '';
		req.on('data', (chunk) => (body += chunk));
		req.on('end', () => {
			if (!refuse) captures.push({ path: req.url!, body: JSON.parse(body) });
			res.writeHead(refuse ? 503 : 200, { 'content-type': 'application/json' });
			res.end('{"status":1}');
		});
	});
	await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
	host = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => server.close());
afterEach(() => {
	captures = [];
	refuse = false;
	vi.restoreAllMocks();
});

const http = createHttpClient((input, { timeoutMs: _, ...init } = {}) => fetch(input, init));
const client = (address = host) => createAnalyticsClient({ host: address, key: 'phc_test', http });
const waitForCaptures = (n: number) => vi.waitFor(() => expect(captures).toHaveLength(n));

describe('captureEvent', () => {
	it('sends the event with the registered properties, isTestMode false and the device id', async () => {
		const analytics = client();
		analytics.identifyDevice('linux-abcde', { name: 'linux-abcde' });
		analytics.registerEventProperties({ appVersion: '0.9.4', release: 'halvix@0.9.4' });
		await waitForCaptures(1);
		await analytics.captureEvent('app_launched');
		await waitForCaptures(2);
		const [identify, launched] = captures;
		expect(identify.path).toBe('/i/v0/e/');
		expect(identify.body).toMatchObject({
			api_key: 'phc_test',
			event: '$identify',
			distinct_id: 'linux-abcde',
			properties: { $set: { name: 'linux-abcde' }, $process_person_profile: true }
		});
		expect(launched.body).toMatchObject({
			event: 'app_launched',
			distinct_id: 'linux-abcde',
			properties: { appVersion: '0.9.4', release: 'halvix@0.9.4', isTestMode: false }
		});
		expect(Date.parse(launched.body.timestamp)).not.toBeNaN();
	});

	it('sends events before identification anonymously and without a person profile', async () => {
		await client().captureEvent('early', { n: 1 });
		await waitForCaptures(1);
		expect(captures[0].body.distinct_id).toMatch(/^[0-9a-f-]{36}$/);
		expect(captures[0].body.properties).toMatchObject({ n: 1, $process_person_profile: false });
	});

	it('logs a failed send and resolves', async () => {
		refuse = true;
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		await expect(client().captureEvent('lost')).resolves.toBeUndefined();
		expect(error).toHaveBeenCalledWith('ANALYTICS | Send failed |', { type: 'lost', error: 'HTTP 503' });
	});

	it('sends nothing anywhere without an address', async () => {
		const post = vi.fn();
		const analytics = createAnalyticsClient({ host: '', key: 'k', http: { post } });
		analytics.identifyDevice('linux-abcde');
		await analytics.captureEvent('app_launched');
		analytics.captureException(new Error('x'));
		const stop = analytics.captureUnhandled();
		// The page's own handler keeps the test runner from reporting the dispatched error.
		const handled = (e: Event) => e.preventDefault();
		window.addEventListener('error', handled);
		window.dispatchEvent(new ErrorEvent('error', { error: new Error('unhandled'), cancelable: true }));
		window.removeEventListener('error', handled);
		stop();
		expect(post).not.toHaveBeenCalled();
	});
});

describe('captureException', () => {
	it('sends the exception with the page address, the user agent and the caller properties', async () => {
		client().captureException(new TypeError('bad'), { context: 'native.boot' });
		await waitForCaptures(1);
		expect(captures[0].body.event).toBe('$exception');
		expect(captures[0].body.properties).toMatchObject({
			$exception_list: [{ type: 'TypeError', value: 'bad' }],
			url: location.href,
			ua: navigator.userAgent,
			context: 'native.boot'
		});
	});

	it('lets a caller url replace the location', async () => {
		client().captureException(new Error('e'), { url: '/app/x' });
		await waitForCaptures(1);
		expect(captures[0].body.properties.url).toBe('/app/x');
	});

	it('refuses a value that is not an Error and sends nothing', async () => {
		expect(() => client().captureException('text' as never)).toThrow(
			new TypeError('captureException expects an Error instance')
		);
		await client().captureEvent('marker');
		await waitForCaptures(1);
		expect(captures[0].body.event).toBe('marker');
	});

	it('reports unhandled errors and rejections until stopped', async () => {
		const stop = client().captureUnhandled();
		window.dispatchEvent(new ErrorEvent('error', { error: new Error('thrown') }));
		const rejection = new Event('unhandledrejection') as PromiseRejectionEvent;
		Object.assign(rejection, { reason: 'rejected' });
		window.dispatchEvent(rejection);
		await waitForCaptures(2);
		stop();
		const values = captures.map((c) => c.body.properties.$exception_list[0].value);
		expect(values.sort()).toEqual(['rejected', 'thrown']);
	});
});
