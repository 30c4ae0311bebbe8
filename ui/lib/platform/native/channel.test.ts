// Channel ids, in-order delivery, buffering before a handler is set, and closing.
import { afterEach, describe, expect, it } from 'vitest';
import { Channel } from './channel';

const send = (channel: Channel<number>, ...messages: number[]) =>
	messages.forEach((m) => window.__HALVIX_IPC__?.message(channel.id, m));

afterEach(() => {
	delete window.__HALVIX_IPC__;
});

describe('Channel', () => {
	it('takes a fresh id from the registry and serialises as a channel reference', () => {
		const a = new Channel();
		const b = new Channel();
		expect(a.id).not.toBe(b.id);
		expect(window.__HALVIX_IPC__?.callbacks.has(a.id)).toBe(true);
		expect(JSON.stringify({ handler: b })).toBe(`{"handler":{"__channel":${b.id}}}`);
	});

	it('delivers messages in the order they are sent', () => {
		const seen: number[] = [];
		const channel = new Channel<number>((m) => seen.push(m));
		send(channel, 1, 2, 3, 4, 5);
		expect(seen).toEqual([1, 2, 3, 4, 5]);
	});

	it('keeps messages until a handler is set, then hands them over before later ones', () => {
		const seen: number[] = [];
		const channel = new Channel<number>();
		send(channel, 1, 2);
		expect(seen).toEqual([]);
		channel.onmessage = (m) => seen.push(m);
		send(channel, 3);
		expect(seen).toEqual([1, 2, 3]);
	});

	it('drops messages once closed', () => {
		const seen: number[] = [];
		const channel = new Channel<number>((m) => seen.push(m));
		send(channel, 1);
		channel.close();
		send(channel, 2);
		expect(seen).toEqual([1]);
		expect(window.__HALVIX_IPC__?.callbacks.has(channel.id)).toBe(false);
	});
});
