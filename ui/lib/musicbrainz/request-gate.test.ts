// The shared request gate on a fake clock: one start per second for all callers together, and the pause a
// throttled answer imposes on everyone.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HttpError } from '$lib/platform/http-client';
import { createRequestGate, retryAfterMs } from './request-gate';

const throttled = (headers: Record<string, string> = {}) =>
	new HttpError({ status: 503, headers, data: 'slow down' });

beforeEach(() => {
	vi.useFakeTimers({ now: 0 });
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

/** A request that notes when it was sent and answers with the next of its outcomes. */
function scripted(starts: number[], outcomes: (unknown | Error)[] = []) {
	return () => {
		starts.push(Date.now());
		const outcome = outcomes.shift() ?? 'ok';
		return outcome instanceof Error ? Promise.reject(outcome) : Promise.resolve(outcome);
	};
}

describe('the gate', () => {
	it('starts the requests of concurrent callers one second apart, in their order', async () => {
		const gate = createRequestGate();
		const starts: Record<string, number> = {};
		const request = (name: string) => () => {
			starts[name] = Date.now();
			return Promise.resolve(name);
		};
		const answers = Promise.all(['a', 'b', 'c', 'd'].map((name) => gate.run(request(name))));
		await vi.runAllTimersAsync();
		expect(await answers).toEqual(['a', 'b', 'c', 'd']);
		expect(starts).toEqual({ a: 0, b: 1000, c: 2000, d: 3000 });
	});

	it('waits a second after a slow request ends, so its answer time cannot shorten the gap', async () => {
		const gate = createRequestGate();
		const starts: number[] = [];
		const slow = () => {
			starts.push(Date.now());
			return new Promise((resolve) => setTimeout(resolve, 1500));
		};
		const both = Promise.all([gate.run(slow), gate.run(scripted(starts))]);
		await vi.runAllTimersAsync();
		await both;
		expect(starts).toEqual([0, 2500]);
	});

	it('lets a request through at once after a quiet second', async () => {
		const gate = createRequestGate();
		const starts: number[] = [];
		await gate.run(scripted(starts));
		await vi.advanceTimersByTimeAsync(2500);
		const second = gate.run(scripted(starts));
		await vi.advanceTimersByTimeAsync(0);
		await second;
		expect(starts).toEqual([0, 2500]);
	});

	it.each([
		['seconds', { 'retry-after': '5' }, 5000],
		['a date', { 'retry-after': new Date(7000).toUTCString() }, 7000],
		['nothing', {}, 2000]
	])(
		'after a 503 naming %s, nobody sends before the pause ends and the throttled request goes first',
		async (_, headers, pause) => {
			const gate = createRequestGate();
			const starts: number[] = [];
			const first = gate.run(scripted(starts, [throttled(headers), 'again']));
			const queued = gate.run(scripted(starts, ['queued']));
			await vi.runAllTimersAsync();
			expect([await first, await queued]).toEqual(['again', 'queued']);
			expect(starts).toEqual([0, pause, pause + 1000]);
		}
	);

	it('doubles its own pause at each 503 without Retry-After, then hands the last one to the caller', async () => {
		const gate = createRequestGate({ retries: 2 });
		const starts: number[] = [];
		const answer = gate.run(scripted(starts, [throttled(), throttled(), throttled()])).catch((e) => e);
		await vi.runAllTimersAsync();
		expect(await answer).toBeInstanceOf(HttpError);
		expect(starts).toEqual([0, 2000, 6000]);
	});

	it('keeps a huge Retry-After to its longest pause', async () => {
		const gate = createRequestGate({ maxPauseMs: 60_000 });
		const starts: number[] = [];
		const answer = gate.run(scripted(starts, [throttled({ 'retry-after': '86400' })]));
		await vi.runAllTimersAsync();
		await answer;
		expect(starts).toEqual([0, 60_000]);
	});

	it.each([
		['a client error', new HttpError({ status: 404, headers: {}, data: '' })],
		['a server error other than 503', new HttpError({ status: 500, headers: {}, data: '' })],
		['a transport failure', new Error('Network error: connection refused')]
	])('passes %s on without sending again', async (_, failure) => {
		const gate = createRequestGate();
		const starts: number[] = [];
		const answer = gate.run(scripted(starts, [failure])).catch((e) => e);
		await vi.runAllTimersAsync();
		expect(await answer).toBe(failure);
		expect(starts).toEqual([0]);
	});
});

describe('retryAfterMs', () => {
	it.each([
		[{ 'retry-after': '3' }, 3000],
		[{ 'retry-after': ' 0 ' }, 0],
		[{ 'retry-after': 'Thu, 01 Jan 1970 00:00:10 GMT' }, 6000],
		[{ 'retry-after': 'Thu, 01 Jan 1970 00:00:01 GMT' }, 0],
		[{ 'retry-after': 'soon' }, undefined],
		[{ 'retry-after': '-4' }, undefined],
		[{}, undefined]
	])('%o at 4 s gives %s', (headers, expected) => {
		expect(retryAfterMs(headers, 4000)).toBe(expected);
	});
});
