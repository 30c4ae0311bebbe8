// Command replies: values, both error shapes, and how arguments reach the host.
import { afterEach, describe, expect, it } from 'vitest';
import { Channel } from './channel';
import { installFakeHost, type FakeHost } from './fake-host';
import { invoke, ValueWithBytes } from './invoke';

let host: FakeHost | undefined;
afterEach(() => host?.uninstall());

const appError = { message: 'Folder not found', source: 'scan', context: '/music/missing' };

describe('invoke', () => {
	it.each([
		['a number', 42],
		['an object', { name: 'Halvix', tags: ['a', 'b'] }],
		['null', null],
		['a string', 'done']
	])('resolves with %s', async (_, value) => {
		host = installFakeHost({ get_value: () => value });
		await expect(invoke('get_value')).resolves.toEqual(value);
	});

	it('resolves with the bytes a command answers, alone or beside a value', async () => {
		const bytes = new Uint8Array([0, 1, 127, 128, 255]);
		host = installFakeHost({ bytes: () => bytes, both: () => new ValueWithBytes({ size: 5 }, bytes) });
		await expect(invoke('bytes')).resolves.toEqual(bytes);
		await expect(invoke('both')).resolves.toEqual(new ValueWithBytes({ size: 5 }, bytes));
	});

	it.each([
		['a plain string', 'Access denied'],
		['an AppError record', appError]
	])('rejects with %s exactly as sent', async (_, error) => {
		host = installFakeHost({
			fail: () => {
				throw error;
			}
		});
		await expect(invoke('fail')).rejects.toStrictEqual(error);
	});

	it('sends plugin commands and channel arguments as the host decodes them', async () => {
		host = installFakeHost({ 'plugin:fs|read_dir': () => [] });
		const channel = new Channel();
		await invoke('plugin:fs|read_dir', { path: '/music', onEntry: channel, skipped: undefined });
		expect(host.calls).toEqual([
			{ cmd: 'plugin:fs|read_dir', args: { path: '/music', onEntry: { __channel: channel.id } } }
		]);
	});

	it('sends the message as its JSON text, which the host parses once', async () => {
		const sent: unknown[] = [];
		window.webkit = {
			messageHandlers: {
				halvix: { postMessage: async (message) => (sent.push(message), '{"ok":true,"value":1}') }
			}
		};
		await invoke('get_value', { path: '/music', channel: new Channel(), skipped: undefined });
		delete window.webkit;
		expect(sent).toHaveLength(1);
		expect(typeof sent[0]).toBe('string');
		expect(JSON.parse(sent[0] as string)).toMatchObject({ cmd: 'get_value', args: { path: '/music' } });
	});

	it('sends an empty argument object by default', async () => {
		host = installFakeHost({ ping: () => 'pong' });
		await invoke('ping');
		expect(host.calls[0].args).toEqual({});
	});

	it('rejects with a text when there is no native host', async () => {
		await expect(invoke('ping')).rejects.toBe('Command ping failed: no native host');
	});

	it('rejects with the text of a refused message', async () => {
		window.webkit = {
			messageHandlers: { halvix: { postMessage: () => Promise.reject(new Error('Handler gone')) } }
		};
		await expect(invoke('ping')).rejects.toBe('Handler gone');
		delete window.webkit;
	});
});
