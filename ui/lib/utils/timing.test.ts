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

it('throttle lets one call through per window', () => {
	const fn = vi.fn();
	const limited = throttle(fn, 400);
	limited(1);
	vi.advanceTimersByTime(399);
	limited(2);
	vi.advanceTimersByTime(1);
	limited(3);
	expect(fn.mock.calls).toEqual([[1], [3]]);
});
