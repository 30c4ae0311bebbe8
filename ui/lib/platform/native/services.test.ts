// The service modules speak the native protocol: the command each call sends, its arguments, and
// what the page receives back.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from './fake-host';
import * as fs from './fs';
import * as dialog from './dialog';
import * as opener from './opener';
import * as deepLink from './deepLink';
import * as windowService from './window';
import * as path from './path';
import * as secrets from './secrets';
import * as log from './log';
import { download } from './download';

let host: FakeHost | undefined;
afterEach(() => {
	host?.uninstall();
	vi.unstubAllGlobals();
});

describe('JSON service calls', () => {
	it.each([
		['exists', () => fs.exists('/a'), 'plugin:fs|exists', { path: '/a' }],
		['mkdir', () => fs.mkdir('/a', { recursive: true }), 'plugin:fs|mkdir', { path: '/a', recursive: true }],
		['readTextFile', () => fs.readTextFile('/a'), 'plugin:fs|read_text_file', { path: '/a' }],
		[
			'writeTextFile',
			() => fs.writeTextFile('/a', 'x'),
			'plugin:fs|write_text_file',
			{ path: '/a', contents: 'x' }
		],
		['remove', () => fs.remove('/a'), 'plugin:fs|remove', { path: '/a', recursive: false }],
		['open', () => dialog.open({ directory: true }), 'plugin:dialog|open', { directory: true }],
		[
			'message',
			() => dialog.message('Done'),
			'plugin:dialog|message',
			{ message: 'Done', title: 'Halvix', kind: 'info', buttons: 'ok' }
		],
		[
			'ask',
			() => dialog.ask('Delete?', { kind: 'warning' }),
			'plugin:dialog|message',
			{ message: 'Delete?', title: 'Halvix', kind: 'warning', buttons: 'yes_no' }
		],
		['openPath', () => opener.openPath('/d'), 'plugin:opener|open_path', { path: '/d' }],
		['openUrl', () => opener.openUrl('https://x'), 'plugin:opener|open_url', { url: 'https://x' }],
		[
			'isRegistered',
			() => deepLink.isRegistered('halvix'),
			'plugin:deep-link|is_registered',
			{ protocol: 'halvix' }
		],
		['hideWindow', () => windowService.hideWindow(), 'plugin:window|hide', {}],
		['closeWindow', () => windowService.closeWindow(), 'plugin:window|close', {}],
		[
			'appLocalDataDir',
			() => path.appLocalDataDir(),
			'plugin:path|resolve_directory',
			{ directory: 'AppLocalData' }
		],
		['appDataDir', () => path.appDataDir(), 'plugin:path|resolve_directory', { directory: 'AppData' }],
		['join', () => path.join('/a', 'b'), 'plugin:path|join', { paths: ['/a', 'b'] }],
		['dirname', () => path.dirname('/a/b'), 'plugin:path|dirname', { path: '/a/b' }],
		['getSecret', () => secrets.getSecret('lib-1'), 'plugin:secrets|get', { key: 'lib-1' }],
		[
			'setSecret',
			() => secrets.setSecret('lib-1', 'pw'),
			'plugin:secrets|set',
			{ key: 'lib-1', value: 'pw' }
		],
		['deleteSecret', () => secrets.deleteSecret('lib-1'), 'plugin:secrets|delete', { key: 'lib-1' }],
		['log', () => log.warn('W | x'), 'plugin:log|log', { level: 4, message: 'W | x' }]
	])('%s sends its command', async (_, call, cmd, args) => {
		host = installFakeHost({ [cmd]: () => 'answer' });
		await call();
		expect(host.calls).toEqual([{ cmd, args }]);
	});

	it('passes values and refusals through', async () => {
		host = installFakeHost({
			'plugin:dialog|message': (args) => args.buttons === 'yes_no',
			'plugin:secrets|get': () => null,
			'plugin:fs|read_text_file': ({ path }) => {
				throw 'forbidden path: ' + path;
			}
		});
		await expect(dialog.ask('Sure?')).resolves.toBe(true);
		await expect(secrets.getSecret('none')).resolves.toBeNull();
		await expect(fs.readTextFile('/etc/hostname')).rejects.toBe('forbidden path: /etc/hostname');
	});
});

describe('byte calls', () => {
	it('readFile and writeFile carry raw bytes over the app scheme', async () => {
		const fetch = vi.fn(async (url: string, _init?: RequestInit) => {
			const body = url.includes('read_file') ? new Uint8Array([1, 2, 3]) : JSON.stringify(null);
			const type = url.includes('read_file') ? 'application/octet-stream' : 'application/json';
			return new Response(body, { status: 200, headers: { 'content-type': type } });
		});
		vi.stubGlobal('fetch', fetch);
		expect(Array.from(await fs.readFile('/a'))).toEqual([1, 2, 3]);
		const data = new Uint8Array([9, 0, 255]);
		await fs.writeFile('/b', data);
		expect(fetch.mock.calls[1][0]).toContain(encodeURIComponent('plugin:fs|write_file'));
		expect(fetch.mock.calls[1][1]).toEqual({ method: 'POST', body: data });
	});
});

describe('events and channels', () => {
	it('onOpenUrl hands over the URLs of each deep-link event', async () => {
		host = installFakeHost({ 'plugin:event|listen': () => 7 });
		const seen: string[][] = [];
		await deepLink.onOpenUrl((urls) => seen.push(urls));
		const channel = (host.calls[0].args.handler as { __channel: number }).__channel;
		host.send(channel, { event: 'deep-link://new-url', id: 7, payload: ['halvix://import?src=x'] });
		expect(host.calls[0].args.event).toBe('deep-link://new-url');
		expect(seen).toEqual([['halvix://import?src=x']]);
	});

	it('download reports progress from its channel and resolves when the file is written', async () => {
		const progress: unknown[] = [];
		host = installFakeHost({
			'plugin:download|download': (args) => {
				const id = (args.onProgress as { __channel: number }).__channel;
				host!.send(id, { progress: 5, total: 10 });
				host!.send(id, { progress: 10, total: 10 });
				return null;
			}
		});
		await download('http://127.0.0.1:1/t.flac', '/d/t.flac', (p) => progress.push(p));
		expect(host.calls[0].args).toMatchObject({ url: 'http://127.0.0.1:1/t.flac', path: '/d/t.flac' });
		expect(progress).toEqual([
			{ progress: 5, total: 10 },
			{ progress: 10, total: 10 }
		]);
	});
});
