// Import links: building and reading them, and the listener over the native event service.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from './native/fake-host';
import {
	buildImportLink,
	importPath,
	listenForDeepLinks,
	parseImportLink,
	readExportLink,
	SyncServerState
} from './deep-link.svelte';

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

describe('readExportLink', () => {
	const exportAddress = 'http://192.168.1.20:41235/download/db';
	it.each([
		['an export address', exportAddress, exportAddress],
		[
			'an https address with its query',
			'https://h.lan/download/db?code=1 2',
			'https://h.lan/download/db?code=1 2'
		],
		['a pasted address with blanks and a line break', `  ${exportAddress}\n`, exportAddress],
		['an import link', buildImportLink(exportAddress), exportAddress],
		['an import link with an unencoded address', `halvix://import?src=${exportAddress}`, exportAddress],
		['an import link without src', 'halvix://import', undefined],
		[
			'an import link whose src is no web address',
			'halvix://import?src=file%3A%2F%2F%2Fetc%2Fpasswd',
			undefined
		],
		['an import link that is no URL', 'halvix://import:x?src=a', undefined],
		['another halvix link', `halvix://other?src=${encodeURIComponent(exportAddress)}`, undefined],
		['a host without a scheme', '192.168.1.20:41235/download/db', undefined],
		['a file address', 'file:///home/ann/sync-database.json', undefined],
		['an address without a host', 'http://', undefined],
		['words', 'the code is 1234', undefined],
		['nothing but blanks', '   ', undefined]
	])('reads %s', (_, text, src) => expect(readExportLink(text)).toBe(src));

	it('leads to the import screen with the address encoded', () => {
		const src = readExportLink(buildImportLink('http://h:1/download/db?a=1&b=2'))!;
		expect(importPath(src)).toBe('/app/import?src=http%3A%2F%2Fh%3A1%2Fdownload%2Fdb%3Fa%3D1%26b%3D2');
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
