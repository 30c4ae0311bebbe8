// Console forwarding: each method at its native level, after the current task, arguments rendered as one line.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { setSmbProxyBaseUrl, SMB_PROXY_DEFAULT_URL } from '$lib/smb/proxy-endpoint.svelte';
import { forwardConsoleToNativeLog, renderLogLine } from './console-forward';

const methods = ['log', 'debug', 'info', 'warn', 'error'] as const;
const originals = Object.fromEntries(methods.map((m) => [m, console[m]])) as Pick<
	Console,
	(typeof methods)[number]
>;
const shown: [string, unknown[]][] = [];
let host: FakeHost;

beforeAll(async () => {
	// The wrapped methods call these, so the console output is checked without printing it.
	for (const method of methods) console[method] = (...args: unknown[]) => shown.push([method, args]);
	await forwardConsoleToNativeLog();
});

afterAll(() => {
	Object.assign(console, originals);
	host?.uninstall();
});

beforeEach(() => {
	host?.uninstall();
	host = installFakeHost({ 'plugin:log|log': () => null });
	shown.length = 0;
});

const sent = () =>
	vi.waitFor(() => {
		expect(host.calls.length).toBeGreaterThan(0);
		return host.calls.map((call) => call.args);
	});

describe('forwardConsoleToNativeLog', () => {
	it.each([
		['log', 1],
		['debug', 2],
		['info', 3],
		['warn', 4],
		['error', 5]
	] as const)('console.%s still shows the line and forwards it at level %i', async (method, level) => {
		console[method]('AREA | Step |', 42);
		expect(shown).toEqual([[method, ['AREA | Step |', 42]]]);
		expect(await sent()).toEqual([{ level, message: 'AREA | Step | 42' }]);
	});

	it('sends after the current task, keeping the order of the calls', async () => {
		console.info('first');
		console.warn('second');
		expect(host.calls).toEqual([]);
		await vi.waitFor(() => expect(host.calls).toHaveLength(2));
		expect(host.calls.map((call) => call.args.message)).toEqual(['first', 'second']);
	});

	it("writes the SMB proxy's key as <key>: a log attached to a report must not grant the shares", async () => {
		const key = 'ab'.repeat(32);
		setSmbProxyBaseUrl(`http://192.168.1.20:41236/${key}`);
		try {
			console.info('SMB PROXY | Started |', { proxyUrl: `http://192.168.1.20:41236/${key}` });
			console.warn(`GET http://192.168.1.20:41236/${key}/smb/lib/a.flac failed; again ${key}`);
			expect(shown[0]).toEqual([
				'info',
				['SMB PROXY | Started |', { proxyUrl: `http://192.168.1.20:41236/${key}` }]
			]);
			await vi.waitFor(() => expect(host.calls).toHaveLength(2));
			expect(host.calls.map((call) => call.args.message)).toEqual([
				'SMB PROXY | Started | {"proxyUrl":"http://192.168.1.20:41236/<key>"}',
				'GET http://192.168.1.20:41236/<key>/smb/lib/a.flac failed; again <key>'
			]);
		} finally {
			setSmbProxyBaseUrl(SMB_PROXY_DEFAULT_URL);
		}
	});

	it('a host that refuses the line changes nothing on the console', async () => {
		host.uninstall();
		host = installFakeHost({});
		console.error('lost');
		await sent();
		expect(shown).toEqual([['error', ['lost']]]);
	});
});

describe('renderLogLine', () => {
	const cyclic: Record<string, unknown> = { name: 'loop' };
	cyclic.self = cyclic;
	const withStack = new Error('boom');
	withStack.stack = 'at here';
	const withoutStack = new TypeError('bad type');
	withoutStack.stack = undefined;
	const refused = new Error('ECONNREFUSED', {
		cause: new Error('Connection refused', { cause: 'port 49494' })
	});
	const withCause = new Error('boom', { cause: 'no route' });
	withCause.stack = 'at here';

	it.each([
		['plain values', ['a', 1, true, undefined, null], 'a 1 true undefined null'],
		['objects and lists as JSON', [{ a: 1, b: ['x'] }, [1, 2]], '{"a":1,"b":["x"]} [1,2]'],
		['an error with its stack', ['failed:', withStack], 'failed: Error: boom | Stack: at here'],
		['an error without a stack', [withoutStack], 'Error: bad type | Stack: No stack trace'],
		['an error with its cause', [withCause], 'Error: boom | Cause: no route | Stack: at here'],
		[
			'an error inside an object with its message and causes',
			[{ rendererHref: 'x', error: refused }],
			'{"rendererHref":"x","error":{"message":"ECONNREFUSED","cause":{"message":"Connection refused","cause":"port 49494"}}}'
		],
		['a big integer as text', [10n], '10']
	])('renders %s', (_name, args, line) => {
		expect(renderLogLine(args)).toBe(line);
	});

	it.each([
		['a cycle', cyclic],
		['a big integer inside an object', { n: 1n }]
	])('renders %s as an unserializable object with the reason', (_name, value) => {
		let reason = '';
		try {
			JSON.stringify(value);
		} catch (error) {
			reason = (error as Error).message;
		}
		expect(reason).not.toBe('');
		expect(renderLogLine(['x', value])).toBe(`x [Unserializable Object: ${reason}]`);
	});
});
