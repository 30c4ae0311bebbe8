// The error list: its cap, timeouts, dismissal and the entry fields.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createErrorList, errorList } from './error-list.svelte';

afterEach(() => {
	errorList.clear();
	vi.useRealTimers();
});

describe('the cap', () => {
	it.each([
		[undefined, 21, 20],
		[undefined, 20, 20],
		[3, 5, 3]
	])('with maxItems %s, %i pushes keep the last %i', (maxItems, pushes, kept) => {
		const list = maxItems === undefined ? errorList : createErrorList({ maxItems });
		const ids = Array.from({ length: pushes }, (_, i) => list.push({ message: `m${i}` }));
		expect(list.list.map((n) => n.id)).toEqual(ids.slice(pushes - kept));
		expect(list.snapshot.map((n) => n.message)).toEqual(
			ids.slice(pushes - kept).map((_, i) => `m${i + pushes - kept}`)
		);
	});
});

describe('entries', () => {
	it('fills the defaults and keeps the optional fields', () => {
		vi.useFakeTimers({ now: 1234 });
		const onRetry = () => {};
		const id = errorList.push({ message: 'm', context: 'Scan', onRetry, href: '/app', detail: 'd' });
		expect(id).toMatch(/^[A-Za-z0-9_-]{21}$/);
		expect(errorList.snapshot).toEqual([
			{
				id,
				message: 'm',
				type: 'warning',
				copyable: false,
				timestamp: 1234,
				context: 'Scan',
				onRetry,
				href: '/app',
				detail: 'd'
			}
		]);
	});

	it.each([
		[3000, 0],
		[0, 1]
	])('with timeout %i leaves %i entries after a long while', (timeout, left) => {
		vi.useFakeTimers();
		errorList.push({ message: 'm', timeout });
		vi.advanceTimersByTime(2999);
		expect(errorList.hasErrors).toBe(true);
		vi.advanceTimersByTime(1_000_000);
		expect(errorList.list).toHaveLength(left);
	});

	it('dismisses by id, ignores an unknown id, and clears', () => {
		const a = errorList.push({ message: 'a' });
		errorList.push({ message: 'b' });
		errorList.dismiss('unknown');
		errorList.dismiss(a);
		expect(errorList.list.map((n) => n.message)).toEqual(['b']);
		errorList.clear();
		expect(errorList.hasErrors).toBe(false);
	});

	it('hands out a snapshot that later changes do not touch', () => {
		errorList.push({ message: 'a' });
		const snapshot = errorList.snapshot;
		errorList.clear();
		expect(snapshot).toHaveLength(1);
	});
});
