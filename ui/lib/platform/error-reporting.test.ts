// The error wrapper: what a failure pushes, what it reports, and the hooks around the call.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createErrorList } from './error-list.svelte';
import { runWithErrorReporting, toErrorMessage, withErrorReporting } from './error-reporting';
import { AnalyticsClient } from './analytics';

// The analytics client is observed here; its sending is covered against a capture server of its own.
vi.mock('./analytics', () => ({ AnalyticsClient: { captureException: vi.fn() } }));

afterEach(() => vi.mocked(AnalyticsClient.captureException).mockClear());

describe('toErrorMessage', () => {
	it.each([
		['text', 'text'],
		[new Error('msg'), 'msg'],
		[new Error(''), 'Undefined Error'],
		[{ message: 'record' }, 'record'],
		[null, 'Undefined Error'],
		[42, 'Undefined Error']
	])('of %j is %j', (value, message) => expect(toErrorMessage(value)).toBe(message));
});

describe('withErrorReporting', () => {
	it.each([
		[
			'an error',
			'Restore from File',
			'warn',
			new Error('disk full'),
			'RESTORE FROM FILE | disk full',
			'warning'
		],
		['a plain text', 'Album Resync', 'error', 'offline', 'ALBUM RESYNC | offline', 'error'],
		['an error without message', 'Scan', 'info', new Error(''), 'SCAN | Undefined Error', 'info'],
		['anything without a context', undefined, undefined, new Error('x'), 'UNNAMED OPERATION | x', 'warning']
	])('turns %s into an entry and a report', async (_, context, level, thrown, message, type) => {
		const errorQueue = createErrorList();
		const onFinally = vi.fn();
		const wrapped = withErrorReporting(
			() => {
				throw thrown;
			},
			{ context, level, errorQueue, onFinally }
		);
		expect(await wrapped()).toBeUndefined();
		expect(errorQueue.snapshot).toMatchObject([{ message, type }]);
		expect(errorQueue.snapshot[0]).not.toHaveProperty('context');
		expect(onFinally).toHaveBeenCalledOnce();
		const [reported, properties] = vi.mocked(AnalyticsClient.captureException).mock.calls[0];
		expect(reported).toBeInstanceOf(Error);
		expect(reported.message).toBe(thrown instanceof Error ? thrown.message : thrown);
		expect(properties).toEqual({ context: context ?? 'Unnamed Operation', error_level: level ?? 'warn' });
	});

	it('returns the result, passing the arguments and calling the hooks in order', async () => {
		const order: string[] = [];
		const wrapped = withErrorReporting(async (a: number, b: number) => (order.push('fn'), a + b), {
			onStart: () => order.push('start'),
			onSuccess: (r) => void order.push(`success ${r}`),
			onFinally: () => order.push('finally')
		});
		expect(await wrapped(2, 3)).toBe(5);
		expect(order).toEqual(['start', 'fn', 'success 5', 'finally']);
		expect(AnalyticsClient.captureException).not.toHaveBeenCalled();
	});

	it('reports a failing onSuccess like a failing call', async () => {
		const errorQueue = createErrorList();
		await runWithErrorReporting(() => 1, {
			context: 'Save',
			errorQueue,
			onSuccess: () => Promise.reject(new Error('late'))
		});
		expect(errorQueue.snapshot[0].message).toBe('SAVE | late');
	});
});
