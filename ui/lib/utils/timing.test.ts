// Bursts of calls reach their target as often as each limit allows, with the latest arguments.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { debounce, throttle } from './timing';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('debounce calls once with the latest text, the wait after the last call', () => {
	const fn = vi.fn();
	const limited = debounce(fn, 500);
	limited('a');
	vi.advanceTimersByTime(400);
	limited('ab');
	vi.advanceTimersByTime(400);
	limited('abc');
	vi.advanceTimersByTime(499);
	expect(fn).not.toHaveBeenCalled();
	vi.advanceTimersByTime(1);
	expect(fn.mock.calls).toEqual([['abc']]);
});

it.each([
	['a single call acts once', 1, [[0]]],
	['a burst acts at its start and its end', 3, [[0], [2]]]
])('leading debounce: %s', (_, count, calls) => {
	const fn = vi.fn();
	const limited = debounce(fn, 20, { leading: true });
	for (let i = 0; i < count; i++) limited(i);
	vi.advanceTimersByTime(20);
	expect(fn.mock.calls).toEqual(calls);
});

// Each call is the index of its call time; each act reads "index@time".
it.each([
	['a single call acts once, at once', [0], ['0@0']],
	['calls inside the window wait for its end, the latest acting', [0, 100, 399], ['0@0', '2@400']],
	['a call after a quiet window acts at once', [0, 500], ['0@0', '1@500']],
	['a long burst acts once per window and once after it', [0, 200, 400, 600, 700], ['0@0', '1@400', '4@800']]
])('throttle: %s', (_, callTimes, acts) => {
	const seen: string[] = [];
	const limited = throttle((index: number) => seen.push(`${index}@${Date.now()}`), 400);
	vi.setSystemTime(0);
	callTimes.forEach((time, index) => {
		vi.advanceTimersByTime(time - Date.now());
		limited(index);
	});
	vi.advanceTimersByTime(1000);
	expect(seen).toEqual(acts);
});
