// Batch operations under each strategy, their options and the small pipeline helpers.
import { describe, expect, it, vi } from 'vitest';
import {
	BatchStrategy,
	filterAsync,
	filterSync,
	flowSync,
	foldAsync,
	foldSync,
	mapAsync,
	mapSync,
	optionalField,
	pipeAsync,
	reduceAsync,
	tryCatch,
	type Predicate,
	type StrategyInput
} from './flow';

const boom = new Error('boom');
// Items 1..5; item 3 fails.
const items = [1, 2, 3, 4, 5];
const double = (n: number) => {
	if (n === 3) throw boom;
	return n * 2;
};
const failed = { item: 3, error: boom, index: 2 };

describe('mapAsync and mapSync under each strategy', () => {
	it.each<[string, StrategyInput, object]>([
		['failFast', BatchStrategy.failFast, { results: [], errors: [], failure: failed }],
		['collect', BatchStrategy.collect, { results: [2, 4, 8, 10], errors: [failed], failure: false }],
		['failLate', 'failLate', { results: [2, 4, 8, 10], errors: [failed], failure: { errors: [failed] } }],
		['skip', 'skip', { results: [2, 4, 8, 10], errors: [], failure: false }],
		['an unknown name', 'sometimes', { results: [2, 4, 8, 10], errors: [failed], failure: false }]
	])('%s on a failing item', async (_, strategy, expected) => {
		const onError = vi.fn();
		const onFailure = vi.fn();
		const options = { strategy, onError, onFailure };
		expect(await mapAsync(items, async (n) => double(n), options)).toEqual(expected);
		expect(mapSync(items, double, options)).toEqual(expected);
		expect(onError.mock.calls).toEqual([[{ ...failed, total: 5 }], [{ ...failed, total: 5 }]]);
		const failure = (expected as { failure: unknown }).failure;
		expect(onFailure.mock.calls).toEqual(failure ? [[failure], [failure]] : []);
	});

	it.each<[string, StrategyInput]>([
		['failFast', BatchStrategy.failFast],
		['collect', BatchStrategy.collect],
		['failLate', 'failLate'],
		['skip', 'skip']
	])('%s with no failing item', async (_, strategy) => {
		const onFailure = vi.fn();
		const expected = { results: [2, 4], errors: [], failure: false };
		expect(await mapAsync([1, 2], async (n) => n * 2, { strategy, onFailure })).toEqual(expected);
		expect(mapSync([1, 2], (n) => n * 2, { strategy, onFailure })).toEqual(expected);
		expect(onFailure).not.toHaveBeenCalled();
	});

	it('throw lets the exception leave unchanged without callbacks', async () => {
		const onError = vi.fn();
		const options = { strategy: BatchStrategy.throw, onError, onFailure: onError };
		await expect(mapAsync(items, async (n) => double(n), options)).rejects.toBe(boom);
		expect(() => mapSync(items, double, options)).toThrow(boom);
		expect(onError).not.toHaveBeenCalled();
	});

	it('over an empty list calls nothing', async () => {
		const fn = vi.fn();
		expect(await mapAsync([], fn, { onProgress: fn, onError: fn, onFailure: fn })).toEqual({
			results: [],
			errors: [],
			failure: false
		});
		expect(fn).not.toHaveBeenCalled();
	});
});

describe('map options', () => {
	it.each([
		[0, []],
		[2, [1, 2]],
		[9, [1, 2, 3, 4, 5]]
	])('take %i handles that many items, failures counting', async (take, handled) => {
		const seen: number[] = [];
		await mapAsync(items, (n) => void seen.push(n), { take });
		expect(seen).toEqual(handled);
	});

	it('take closes a generator after taking one item more', async () => {
		let closed = false;
		let produced = 0;
		async function* source() {
			try {
				for (;;) yield ++produced;
			} finally {
				closed = true;
			}
		}
		const { results } = await mapAsync(source(), (n) => n, { take: 2 });
		expect(results).toEqual([1, 2]);
		expect(produced).toBe(3);
		expect(closed).toBe(true);
	});

	it('leaves undefined results out while the index advances, and reports progress only for results', async () => {
		const onProgress = vi.fn();
		const { results } = await mapAsync(['a', 'b', 'c'], (s, i) => (s === 'b' ? undefined : `${s}${i}`), {
			onProgress
		});
		expect(results).toEqual(['a0', 'c2']);
		expect(onProgress.mock.calls).toEqual([
			[{ item: 'a', result: 'a0', index: 0, total: 3 }],
			[{ item: 'c', result: 'c2', index: 2, total: 3 }]
		]);
	});

	it('keeps null results', () => {
		expect(mapSync([1], () => null).results).toEqual([null]);
	});

	it.each([
		['the list length', {}, 3],
		['the total option', { total: 10 }, 10],
		['the smaller of total and take', { total: 10, take: 1 }, 1]
	])('gives callbacks %s as total', async (_, options, total) => {
		const onError = vi.fn();
		await mapAsync([0, 1, 2], () => Promise.reject(boom), { ...options, onError });
		expect(onError.mock.calls[0][0].total).toBe(total);
	});

	it('gives no total for a generator without the total option', async () => {
		const onError = vi.fn();
		await mapAsync(
			(async function* () {
				yield 1;
			})(),
			() => Promise.reject(boom),
			{ onError }
		);
		expect(onError.mock.calls[0][0]).toEqual({ item: 1, error: boom, index: 0 });
	});

	it('counts a failing onProgress as the item failure', async () => {
		const { results, errors } = await mapAsync([1], (n) => n, {
			onProgress: () => Promise.reject(boom)
		});
		expect(results).toEqual([]);
		expect(errors).toEqual([{ item: 1, error: boom, index: 0 }]);
	});

	it('lets an exception of onError leave the operation', async () => {
		const own = new Error('onError');
		await expect(
			mapAsync([1], () => Promise.reject(boom), {
				onError: () => {
					throw own;
				}
			})
		).rejects.toBe(own);
	});

	it('awaits items that are themselves pending results, one at a time', async () => {
		const order: string[] = [];
		const { results } = await mapAsync([Promise.resolve(1), 2], async (n) => {
			order.push(`start ${n}`);
			await Promise.resolve();
			order.push(`end ${n}`);
			return n;
		});
		expect(results).toEqual([1, 2]);
		expect(order).toEqual(['start 1', 'end 1', 'start 2', 'end 2']);
	});

	it.each<[string, StrategyInput, boolean, number]>([
		['collect pauses after successes only', 'collect', false, 2],
		['collect with pauseOnErrors pauses after every item', 'collect', true, 3],
		['skip pauses after failures whatever pauseOnErrors says', 'skip', false, 3]
	])('%s', async (_, strategy, pauseOnErrors, pauses) => {
		vi.useFakeTimers();
		const timeouts = vi.spyOn(globalThis, 'setTimeout');
		const run = mapAsync([1, 3, 5], async (n) => double(n), { strategy, pause: 10, pauseOnErrors });
		await vi.runAllTimersAsync();
		await run;
		expect(timeouts.mock.calls.filter(([, ms]) => ms === 10)).toHaveLength(pauses);
		timeouts.mockRestore();
		vi.useRealTimers();
	});

	it('curries when the first argument is a function', async () => {
		const run = mapAsync((n: number) => n + 1);
		expect((await run([1, 2])).results).toEqual([2, 3]);
		expect(mapSync((n: number) => n + 1)([1]).results).toEqual([2]);
	});
});

describe('filterAsync and filterSync', () => {
	const jobs = [
		{ id: 1, status: 'pending' },
		{ id: 2, status: 'done' },
		{ id: 3, status: 'pending' }
	];

	it.each<[string, Predicate<{ id: number; status: string }>, number[]]>([
		['a record of fields', { status: 'pending' }, [1, 3]],
		['a function', (job) => job.id > 1, [2, 3]]
	])('keeps the items matching %s', async (_, predicate, ids) => {
		const byId = (r: { results: { id: number }[] }) => r.results.map((j) => j.id);
		expect(byId(await filterAsync(jobs, predicate))).toEqual(ids);
		expect(byId(filterSync(jobs, predicate))).toEqual(ids);
		expect(byId(await filterAsync(predicate)(jobs))).toEqual(ids);
		expect(byId(filterSync(predicate)(jobs))).toEqual(ids);
	});

	it('awaits an asynchronous predicate', async () => {
		expect((await filterAsync([1, 2, 3], async (n) => n !== 2)).results).toEqual([1, 3]);
	});
});

describe('reduce and fold', () => {
	const sum = (acc: number, n: number) => {
		if (n === 3) throw boom;
		return acc + n;
	};

	it.each<[string, StrategyInput | undefined, object, object]>([
		[
			'failFast (the default)',
			undefined,
			{ results: [], errors: [], failure: failed },
			{ value: 3, errors: [], failure: failed }
		],
		[
			'collect',
			BatchStrategy.collect,
			{ results: [1, 3, 7, 12], errors: [failed], failure: false },
			{ value: 12, errors: [failed], failure: false }
		],
		[
			'failLate',
			'failLate',
			{ results: [1, 3, 7, 12], errors: [failed], failure: { errors: [failed] } },
			{ value: 12, errors: [failed], failure: { errors: [failed] } }
		]
	])('%s', async (_, strategy, partial, folded) => {
		const options = strategy ? { strategy } : {};
		expect(await reduceAsync(items, async (a, n) => sum(a, n), 0, options)).toEqual(partial);
		expect(await foldAsync(items, async (a, n) => sum(a, n), 0, options)).toEqual(folded);
		expect(foldSync(items, sum, 0, options)).toEqual(folded);
	});

	it('gives onError the list length as total', () => {
		const onError = vi.fn();
		foldSync(items, sum, 0, { onError });
		expect(onError).toHaveBeenCalledWith({ ...failed, total: 5 });
	});
});

describe('flowSync', () => {
	it('merges each step and passes over a step that returns a list under collect', () => {
		const onError = vi.fn();
		const run = flowSync(
			[
				(s) => ({ a: 1, seen: s.start }),
				() => [1] as unknown as Record<string, unknown>,
				function third() {
					return { c: 3 };
				}
			],
			{ onError }
		);
		const { value, errors, failure } = run({ start: true });
		expect(value).toEqual({ start: true, a: 1, seen: true, c: 3 });
		expect(errors).toHaveLength(1);
		expect(errors[0]).toMatchObject({ operation: 'operation-1', index: 1 });
		expect((errors[0].error as Error).message).toBe(
			'Operation operation-1 must return a non-null, non-array object'
		);
		expect(failure).toBe(false);
		expect(onError.mock.calls[0][0]).toMatchObject({ operation: 'operation-1', index: 1, total: 3 });
	});

	it.each<[string, StrategyInput, unknown]>([
		['failFast', BatchStrategy.failFast, { operation: 'second', error: boom, index: 1 }],
		['failLate', 'failLate', { errors: [{ operation: 'second', error: boom, index: 1 }] }]
	])('converts the %s failure to operation records', (_, strategy, expected) => {
		const onFailure = vi.fn();
		const second = () => {
			throw boom;
		};
		Object.defineProperty(second, 'name', { value: 'second' });
		const { value, failure } = flowSync([() => ({ a: 1 }), second], { strategy, onFailure })({});
		expect(value).toEqual({ a: 1 });
		expect(failure).toEqual(expected);
		expect(onFailure).toHaveBeenCalledWith(expected);
	});

	it.each([
		[
			'operations that are not a list',
			() => flowSync('x' as never),
			'flowSync() requires an array of operations'
		],
		[
			'an operation that is not a function',
			() => flowSync([1 as never]),
			'flowSync() requires every operation to be a function'
		],
		[
			'an initial state that is a list',
			() => flowSync([])([] as never),
			'flowSync() requires initialState to be a non-null, non-array object'
		]
	])('refuses %s', (_, call, message) => {
		expect(call).toThrow(new TypeError(message));
	});
});

describe('pipeAsync', () => {
	it('passes the value through the steps left to right', async () => {
		expect(
			await pipeAsync(
				(n: number) => n + 1,
				async (n: number) => n * 10
			)(1)
		).toBe(20);
	});

	it('calls no step for undefined', async () => {
		const step = vi.fn();
		expect(await pipeAsync(step, step)(undefined)).toBeUndefined();
		expect(step).not.toHaveBeenCalled();
	});

	it('stops at a step that yields undefined', async () => {
		const last = vi.fn();
		expect(await pipeAsync(() => undefined, last)(1)).toBeUndefined();
		expect(last).not.toHaveBeenCalled();
	});

	it('returns the input with no steps', async () => expect(await pipeAsync()('x')).toBe('x'));
});

describe('tryCatch', () => {
	it.each([
		['a failing fn', () => Promise.reject(boom), undefined, null, [boom]],
		[
			'a failing onSuccess',
			() => 'ok',
			() => {
				throw boom;
			},
			null,
			[boom]
		],
		['a success', () => 'ok', undefined, 'ok', []]
	])('with %s', async (_, fn, onSuccess, result, errors) => {
		const onError = vi.fn();
		const onFinally = vi.fn();
		expect(await tryCatch(fn, { onSuccess, onError, onFinally })()).toBe(result);
		expect(onError.mock.calls.map(([e]) => e)).toEqual(errors);
		expect(onFinally).toHaveBeenCalledOnce();
	});

	it('lets an exception of onError leave after onFinally', async () => {
		const onFinally = vi.fn();
		const call = tryCatch(() => Promise.reject(boom), {
			onError: () => {
				throw new Error('again');
			},
			onFinally
		});
		await expect(call()).rejects.toThrow('again');
		expect(onFinally).toHaveBeenCalledOnce();
	});

	it('passes its arguments on', async () => {
		expect(await tryCatch((a: number, b: number) => a + b)(2, 3)).toBe(5);
	});
});

describe('optionalField', () => {
	it.each([
		[2, { doubled: 4 }],
		[0, { doubled: 0 }],
		[-1, {}]
	])('of %i gives %j', (n, record) => {
		const field = optionalField('doubled', (v: number) => (v < 0 ? undefined : v * 2));
		expect(field(n)).toEqual(record);
	});
});
