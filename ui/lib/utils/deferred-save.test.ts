// Deferred saves write after a quiet moment, and at once when the host asks before it closes the window.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferredSave } from './deferred-save';

afterEach(() => {
	vi.useRealTimers();
});

describe('deferredSave', () => {
	it('writes once after the latest change, and not again when nothing changed since', () => {
		vi.useFakeTimers();
		const save = vi.fn();
		const saving = deferredSave(save, 500);
		saving.schedule();
		vi.advanceTimersByTime(400);
		saving.schedule();
		vi.advanceTimersByTime(400);
		expect(save).not.toHaveBeenCalled();
		vi.advanceTimersByTime(100);
		expect(save).toHaveBeenCalledTimes(1);
		window.__HALVIX_WRITE_PENDING__?.();
		expect(save).toHaveBeenCalledTimes(1);
	});

	it.each([
		['the host asks before it closes the window', () => window.__HALVIX_WRITE_PENDING__?.()],
		['the page goes', () => window.dispatchEvent(new Event('pagehide'))]
	])('writes every waiting save at once when %s', (_, going) => {
		vi.useFakeTimers();
		const first = vi.fn();
		const second = vi.fn();
		deferredSave(first, 500).schedule();
		deferredSave(second, 1000).schedule();
		going();
		expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
		vi.advanceTimersByTime(1000);
		expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
	});
});

describe('writing every waiting save', () => {
	it('writes the others when one throws, then reports it', () => {
		vi.useFakeTimers();
		const first = vi.fn();
		const last = vi.fn();
		deferredSave(first, 500).schedule();
		deferredSave(() => {
			throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
		}, 500).schedule();
		deferredSave(last, 500).schedule();
		expect(() => window.__HALVIX_WRITE_PENDING__?.()).toThrow('The quota has been exceeded.');
		expect([first.mock.calls.length, last.mock.calls.length]).toEqual([1, 1]);
	});
});
