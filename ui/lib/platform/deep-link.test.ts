// Import links: building and reading them, and the listener over the native event service.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from './native/fake-host';
import { buildImportLink, listenForDeepLinks, parseImportLink, SyncServerState } from './deep-link.svelte';

let host: FakeHost | undefined;
afterEach(() => {
	host?.uninstall();
	vi.restoreAllMocks();
});

describe('parseImportLink', () => {
	it.each([
		[
			'a built link with its own query',
			[buildImportLink('http://10.0.0.2:5000/db.json?code=1234&x=a b')],
			'http://10.0.0.2:5000/db.json?code=1234&x=a b'
		],
		['a single text', 'halvix://import?src=abc', 'abc'],
		['a + read as a blank', ['halvix://import?src=a+b'], 'a b'],
		['an importer link, compared by its beginning', ['halvix://importer?src=x'], 'x'],
		['the first of two links', ['halvix://import?src=one', 'halvix://import?src=two'], 'one'],
		['texts after entries that are not texts', [3, null, 'halvix://import?src=z'], 'z'],
		['no import link', ['halvix://other?src=x', 'https://x'], undefined],
		['an import link without src', ['halvix://import'], undefined],
		['an empty src', ['halvix://import?src='], '']
	])('reads %s', (_, urls, src) => expect(parseImportLink(urls)).toBe(src));

	it('throws on an import link that is no URL', () => {
		expect(() => parseImportLink(['halvix://import:x?src=a'])).toThrow(TypeError);
	});
});

describe('listenForDeepLinks', () => {
	async function subscribe() {
		let channel = -1;
		host = installFakeHost({
			'plugin:event|listen': (args) => {
				channel = (args.handler as { __channel: number }).__channel;
				return 1;
			}
		});
		const navigate = vi.fn();
		await listenForDeepLinks(navigate);
		return {
			navigate,
			send: (payload: unknown) => host!.send(channel, { event: 'deep-link://new-url', id: 1, payload })
		};
	}

	it('subscribes to the deep-link event', async () => {
		await subscribe();
		expect(host!.calls[0]).toMatchObject({
			cmd: 'plugin:event|listen',
			args: { event: 'deep-link://new-url' }
		});
	});

	it.each([
		[
			'an import link goes to the import screen',
			['halvix://import?src=http%3A%2F%2Fh%2Fdb%3Fa%3D1'],
			['/app/import?src=http%3A%2F%2Fh%2Fdb%3Fa%3D1']
		],
		['a payload without one stays put', ['halvix://nothing'], []],
		['an empty src stays put', ['halvix://import?src='], []],
		['an import link that is no URL is dropped', ['halvix://import:x?src=a'], []]
	])('%s', async (_, payload, visits) => {
		vi.spyOn(console, 'info').mockImplementation(() => {});
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { navigate, send } = await subscribe();
		send(payload);
		await vi.waitFor(() => expect(navigate.mock.calls.length + warn.mock.calls.length).toBeGreaterThan(0));
		expect(navigate.mock.calls.map(([path]) => path)).toEqual(visits);
	});
});

describe('SyncServerState', () => {
	it('starts stopped and empty', () => {
		expect({ ...SyncServerState }).toEqual({ running: false });
	});
});
