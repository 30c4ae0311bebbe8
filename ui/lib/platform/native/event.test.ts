// Event listeners over the event service: delivery, unlisten, once, and a refused listen.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { listen, once, type NativeEvent } from './event';
import { installFakeHost, type FakeHost } from './fake-host';

const EVENT_ID = 7;
let host: FakeHost;
let channelId: number;

beforeEach(() => {
	host = installFakeHost({
		'plugin:event|listen': (args) => {
			channelId = (args.handler as { __channel: number }).__channel;
			return EVENT_ID;
		},
		'plugin:event|unlisten': () => null
	});
});
afterEach(() => host.uninstall());

const emit = (payload: string) => host.send(channelId, { event: 'deep-link', id: EVENT_ID, payload });

describe('listen', () => {
	it('hands every event record to the handler until unlistened', async () => {
		const seen: NativeEvent<string>[] = [];
		const unlisten = await listen<string>('deep-link', (e) => seen.push(e));
		emit('halvix://a');
		emit('halvix://b');
		await unlisten();
		emit('halvix://c');

		expect(seen).toEqual([
			{ event: 'deep-link', id: EVENT_ID, payload: 'halvix://a' },
			{ event: 'deep-link', id: EVENT_ID, payload: 'halvix://b' }
		]);
		expect(host.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
		expect(host.calls[0].args).toEqual({ event: 'deep-link', handler: { __channel: channelId } });
		expect(host.calls[1].args).toEqual({ event: 'deep-link', eventId: EVENT_ID });
		expect(window.__HALVIX_IPC__?.callbacks.has(channelId)).toBe(false);
	});

	it('unlistens only once', async () => {
		const unlisten = await listen('deep-link', () => {});
		await unlisten();
		await unlisten();
		expect(host.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
	});

	it('rejects and drops its channel when the host refuses', async () => {
		host.uninstall();
		host = installFakeHost({});
		await expect(listen('deep-link', () => {})).rejects.toBe('Command plugin:event|listen not allowed');
		expect(window.__HALVIX_IPC__?.callbacks.size).toBe(0);
	});
});

describe('once', () => {
	it('hands over the first event only and stops listening', async () => {
		const seen: string[] = [];
		await once<string>('deep-link', (e) => seen.push(e.payload));
		emit('halvix://a');
		emit('halvix://b');
		await expect.poll(() => host.calls.map((c) => c.cmd)).toContain('plugin:event|unlisten');
		expect(seen).toEqual(['halvix://a']);
	});
});
