// Batch work over lists of items, one item at a time, with the error rule chosen per call as a strategy.
//
// Each operation is written once as a generator that yields every value it would await; a synchronous
// driver hands the values straight back, an asynchronous one awaits them. That keeps the sync and async
// forms one piece of logic.

export type StrategyName = 'failFast' | 'collect' | 'failLate' | 'skip' | 'throw';

export interface BatchStrategy {
	readonly name: StrategyName;
}

const strategy = (name: StrategyName): BatchStrategy => Object.freeze({ name });

export const BatchStrategy = Object.freeze({
	failFast: strategy('failFast'),
	collect: strategy('collect'),
	throw: strategy('throw')
});

/** A strategy record, or its bare name (how "failLate" and "skip" are given). */
export type StrategyInput = BatchStrategy | string;

const strategyNames: readonly string[] = ['failFast', 'collect', 'failLate', 'skip', 'throw'];

function resolveStrategy(input: StrategyInput | undefined, fallback: StrategyName): StrategyName {
	if (input === undefined) return fallback;
	const name = typeof input === 'object' && input !== null && 'name' in input ? input.name : input;
	return strategyNames.includes(name as string) ? (name as StrategyName) : 'collect';
}

export interface BatchItemError<T = unknown> {
	item: T;
	error: unknown;
	index: number;
}

export type BatchFailure<E> = false | E | { errors: E[] };

export interface BatchResult<R, T = unknown> {
	results: R[];
	errors: BatchItemError<T>[];
	failure: BatchFailure<BatchItemError<T>>;
}

export interface FoldResult<V, T = unknown> {
	value: V;
	errors: BatchItemError<T>[];
	failure: BatchFailure<BatchItemError<T>>;
}

type Awaitable<T> = T | Promise<T>;
export type Items<T> = Iterable<Awaitable<T>> | AsyncIterable<T>;

interface ErrorHooks<T> {
	strategy?: StrategyInput;
	onError?: (error: BatchItemError<T> & { total?: number }) => unknown;
	onFailure?: (failure: Exclude<BatchFailure<BatchItemError<T>>, false>) => unknown;
}

export interface MapOptions<T, R> extends ErrorHooks<T> {
	total?: number;
	take?: number;
	onProgress?: (progress: { item: T; result: R; index: number; total?: number }) => unknown;
	pause?: number;
	pauseOnErrors?: boolean;
}

export type SyncMapOptions<T, R> = Omit<MapOptions<T, R>, 'pause' | 'pauseOnErrors'>;

export interface ReduceOptions<T> extends ErrorHooks<T> {
	storePartialResults?: boolean;
}

type Yielding<R> = Generator<unknown, R, unknown>;

function runSync<R>(gen: Yielding<R>): R {
	let step = gen.next();
	while (!step.done) step = gen.next(step.value);
	return step.value;
}

async function runAsync<R>(gen: Yielding<R>): Promise<R> {
	let step = gen.next();
	while (!step.done) {
		let value: unknown;
		try {
			value = await step.value;
		} catch (error) {
			step = gen.throw(error);
			continue;
		}
		step = gen.next(value);
	}
	return step.value;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function lengthOf(items: unknown): number | undefined {
	const length = (items as { length?: unknown }).length;
	return typeof length === 'number' ? length : undefined;
}

function batchTotal(items: unknown, total?: number, take?: number): number | undefined {
	const known = total ?? lengthOf(items);
	if (take === undefined) return known;
	return known === undefined ? undefined : Math.min(known, take);
}

interface WalkOptions<T> extends ErrorHooks<T> {
	defaultStrategy: StrategyName;
	total?: number;
	take?: number;
	pause?: number;
	pauseOnErrors?: boolean;
	async: boolean;
}

/**
 * Walks the items in order, calling handle on each; handle's exceptions are the item's failures. Returns the
 * errors and the failure as the strategy makes them; under failFast the caller drops what it gathered.
 */
function* walk<T>(
	items: Items<T>,
	options: WalkOptions<T>,
	handle: (item: T, index: number) => Yielding<void>
): Yielding<{ errors: BatchItemError<T>[]; failure: BatchFailure<BatchItemError<T>> }> {
	const name = resolveStrategy(options.strategy, options.defaultStrategy);
	const { take, total, onError, onFailure, async } = options;
	const pause = async ? options.pause : undefined;
	const errors: BatchItemError<T>[] = [];
	const iterator: Iterator<unknown> | AsyncIterator<unknown> =
		async && Symbol.asyncIterator in items
			? (items as AsyncIterable<T>)[Symbol.asyncIterator]()
			: (items as Iterable<T>)[Symbol.iterator]();
	let index = 0;
	for (;;) {
		const next = (yield iterator.next()) as IteratorResult<unknown>;
		if (next.done) break;
		if (take !== undefined && index >= take) {
			yield iterator.return?.();
			break;
		}
		let item = next.value as T;
		try {
			if (async) item = (yield item) as T;
			yield* handle(item, index);
			if (pause) yield sleep(pause);
		} catch (error) {
			if (name === 'throw') {
				yield iterator.return?.();
				throw error;
			}
			const itemError: BatchItemError<T> = { item, error, index };
			if (onError) yield onError(total === undefined ? { ...itemError } : { ...itemError, total });
			if (name === 'failFast') {
				yield iterator.return?.();
				onFailure?.(itemError);
				return { errors: [], failure: itemError };
			}
			if (name !== 'skip') errors.push(itemError);
			if (pause && (name === 'skip' || options.pauseOnErrors)) yield sleep(pause);
		}
		index++;
	}
	const failure = name === 'failLate' && errors.length > 0 ? { errors } : false;
	if (failure) onFailure?.(failure);
	return { errors, failure };
}

function* mapCore<T, R>(
	items: Items<T>,
	fn: (item: T, index: number) => Awaitable<R | undefined>,
	options: MapOptions<T, R>,
	async: boolean
): Yielding<BatchResult<R, T>> {
	const results: R[] = [];
	const total = batchTotal(items, options.total, options.take);
	const outcome = yield* walk(
		items,
		{ ...options, total, defaultStrategy: 'collect', async },
		function* (item, index) {
			const result = (yield fn(item, index)) as R | undefined;
			if (result === undefined) return;
			if (options.onProgress) {
				yield options.onProgress(
					total === undefined ? { item, result, index } : { item, result, index, total }
				);
			}
			results.push(result);
		}
	);
	const failedFast = outcome.failure !== false && !('errors' in outcome.failure);
	return { results: failedFast ? [] : results, ...outcome };
}

function* reduceCore<T, A>(
	items: Items<T>,
	reducer: (acc: A, item: T, index: number) => Awaitable<A>,
	initial: A,
	options: ReduceOptions<T>,
	async: boolean
): Yielding<BatchResult<A, T> | FoldResult<A, T>> {
	let value = initial;
	const results: A[] = [];
	const total = lengthOf(items);
	const { storePartialResults = true } = options;
	const outcome = yield* walk(
		items,
		{ ...options, total, defaultStrategy: 'failFast', async },
		function* (item, index) {
			value = (yield reducer(value, item, index)) as A;
			if (storePartialResults) results.push(value);
		}
	);
	if (!storePartialResults) return { value, ...outcome };
	const failedFast = outcome.failure !== false && !('errors' in outcome.failure);
	return { results: failedFast ? [] : results, ...outcome };
}

type MapFn<T, R> = (item: T, index: number) => Awaitable<R | undefined>;

export function mapAsync<T, R>(
	fn: MapFn<T, R>,
	options?: MapOptions<T, R>
): (items: Items<T>) => Promise<BatchResult<R, T>>;
export function mapAsync<T, R>(
	items: Items<T>,
	fn: MapFn<T, R>,
	options?: MapOptions<T, R>
): Promise<BatchResult<R, T>>;
export function mapAsync<T, R>(
	...args: [MapFn<T, R>, MapOptions<T, R>?] | [Items<T>, MapFn<T, R>, MapOptions<T, R>?]
) {
	if (typeof args[0] === 'function') {
		const [fn, options = {}] = args as [MapFn<T, R>, MapOptions<T, R>?];
		return (items: Items<T>) => runAsync(mapCore(items, fn, options, true));
	}
	const [items, fn, options = {}] = args as [Items<T>, MapFn<T, R>, MapOptions<T, R>?];
	return runAsync(mapCore(items, fn, options, true));
}

type SyncMapFn<T, R> = (item: T, index: number) => R | undefined;

export function mapSync<T, R>(
	fn: SyncMapFn<T, R>,
	options?: SyncMapOptions<T, R>
): (items: Iterable<T>) => BatchResult<R, T>;
export function mapSync<T, R>(
	items: Iterable<T>,
	fn: SyncMapFn<T, R>,
	options?: SyncMapOptions<T, R>
): BatchResult<R, T>;
export function mapSync<T, R>(
	...args: [SyncMapFn<T, R>, SyncMapOptions<T, R>?] | [Iterable<T>, SyncMapFn<T, R>, SyncMapOptions<T, R>?]
) {
	if (typeof args[0] === 'function') {
		const [fn, options = {}] = args as [SyncMapFn<T, R>, SyncMapOptions<T, R>?];
		return (items: Iterable<T>) => runSync(mapCore(items, fn, options, false));
	}
	const [items, fn, options = {}] = args as [Iterable<T>, SyncMapFn<T, R>, SyncMapOptions<T, R>?];
	return runSync(mapCore(items, fn, options, false));
}

/** A test of an item, or a record whose every field must equal the item's. */
export type Predicate<T> = ((item: T, index: number) => Awaitable<unknown>) | Partial<T>;

function isPredicate(value: unknown): boolean {
	if (typeof value === 'function') return true;
	if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
	return !(Symbol.iterator in value) && !(Symbol.asyncIterator in value);
}

function keepWhen<T>(predicate: Predicate<T>, async: boolean): MapFn<T, T> {
	if (typeof predicate !== 'function') {
		const fields = Object.entries(predicate as Record<string, unknown>);
		return (item) =>
			fields.every(([k, v]) => (item as Record<string, unknown>)[k] === v) ? item : undefined;
	}
	if (!async) return (item, index) => (predicate(item, index) ? item : undefined);
	return async (item, index) => ((await predicate(item, index)) ? item : undefined);
}

export function filterAsync<T>(
	predicate: Predicate<T>,
	options?: MapOptions<T, T>
): (items: Items<T>) => Promise<BatchResult<T, T>>;
export function filterAsync<T>(
	items: Items<T>,
	predicate: Predicate<T>,
	options?: MapOptions<T, T>
): Promise<BatchResult<T, T>>;
export function filterAsync<T>(...args: unknown[]) {
	if (isPredicate(args[0])) {
		const [predicate, options] = args as [Predicate<T>, MapOptions<T, T>?];
		return mapAsync(keepWhen(predicate, true), options);
	}
	const [items, predicate, options] = args as [Items<T>, Predicate<T>, MapOptions<T, T>?];
	return mapAsync(items, keepWhen(predicate, true), options);
}

export function filterSync<T>(
	predicate: Predicate<T>,
	options?: SyncMapOptions<T, T>
): (items: Iterable<T>) => BatchResult<T, T>;
export function filterSync<T>(
	items: Iterable<T>,
	predicate: Predicate<T>,
	options?: SyncMapOptions<T, T>
): BatchResult<T, T>;
export function filterSync<T>(...args: unknown[]) {
	if (isPredicate(args[0])) {
		const [predicate, options] = args as [Predicate<T>, SyncMapOptions<T, T>?];
		return mapSync(keepWhen(predicate, false) as SyncMapFn<T, T>, options);
	}
	const [items, predicate, options] = args as [Iterable<T>, Predicate<T>, SyncMapOptions<T, T>?];
	return mapSync(items, keepWhen(predicate, false) as SyncMapFn<T, T>, options);
}

type Reducer<T, A> = (acc: A, item: T, index: number) => Awaitable<A>;

export function reduceAsync<T, A>(
	items: Items<T>,
	reducer: Reducer<T, A>,
	initial: A,
	options?: ReduceOptions<T> & { storePartialResults?: true }
): Promise<BatchResult<A, T>>;
export function reduceAsync<T, A>(
	items: Items<T>,
	reducer: Reducer<T, A>,
	initial: A,
	options: ReduceOptions<T> & { storePartialResults: false }
): Promise<FoldResult<A, T>>;
export function reduceAsync<T, A>(
	items: Items<T>,
	reducer: Reducer<T, A>,
	initial: A,
	options: ReduceOptions<T> = {}
) {
	return runAsync(reduceCore(items, reducer, initial, options, true));
}

export function foldAsync<T, A>(
	items: Items<T>,
	reducer: Reducer<T, A>,
	initial: A,
	options: ErrorHooks<T> = {}
): Promise<FoldResult<A, T>> {
	return reduceAsync(items, reducer, initial, { ...options, storePartialResults: false });
}

export function foldSync<T, A>(
	items: Iterable<T>,
	reducer: (acc: A, item: T, index: number) => A,
	initial: A,
	options: ErrorHooks<T> = {}
): FoldResult<A, T> {
	return runSync(
		reduceCore(items, reducer, initial, { ...options, storePartialResults: false }, false)
	) as FoldResult<A, T>;
}

type State = Record<string, unknown>;
type Operation = (state: State) => State;

export interface OperationError {
	operation: string;
	error: unknown;
	index: number;
}

export interface FlowOptions {
	strategy?: StrategyInput;
	onError?: (error: OperationError & { total: number }) => unknown;
	onFailure?: (failure: Exclude<BatchFailure<OperationError>, false>) => unknown;
}

const isRecord = (value: unknown): value is State =>
	typeof value === 'object' && value !== null && !Array.isArray(value);

/** A pipeline of steps that each return fields to merge into the state. */
export function flowSync(operations: Operation[], options: FlowOptions = {}) {
	if (!Array.isArray(operations)) throw new TypeError('flowSync() requires an array of operations');
	if (!operations.every((op) => typeof op === 'function')) {
		throw new TypeError('flowSync() requires every operation to be a function');
	}
	const nameOf = (op: Operation, index: number) => op.name || `operation-${index}`;
	const convert = ({ item, error, index }: BatchItemError<Operation>): OperationError => ({
		operation: nameOf(item, index),
		error,
		index
	});
	const convertFailure = (failure: BatchFailure<BatchItemError<Operation>>): BatchFailure<OperationError> => {
		if (failure === false) return false;
		return 'errors' in failure ? { errors: failure.errors.map(convert) } : convert(failure);
	};
	return (initialState: State) => {
		if (!isRecord(initialState)) {
			throw new TypeError('flowSync() requires initialState to be a non-null, non-array object');
		}
		const run = foldSync(
			operations,
			(state, op, index) => {
				const patch = op(state);
				if (!isRecord(patch)) {
					throw new TypeError(`Operation ${nameOf(op, index)} must return a non-null, non-array object`);
				}
				return { ...state, ...patch };
			},
			initialState,
			{
				strategy: options.strategy ?? BatchStrategy.collect,
				onError: options.onError && ((e) => options.onError!({ ...convert(e), total: operations.length })),
				onFailure:
					options.onFailure &&
					((f) => options.onFailure!(convertFailure(f) as Exclude<BatchFailure<OperationError>, false>))
			}
		);
		return { value: run.value, errors: run.errors.map(convert), failure: convertFailure(run.failure) };
	};
}

/** Passes one input through the steps from left to right; an undefined value ends the pipe. */
export function pipeAsync(...steps: ((value: any) => unknown)[]) {
	return async (input: unknown): Promise<unknown> => {
		let value: unknown = input;
		for (const step of steps) {
			const current = await value;
			if (current === undefined) return undefined;
			value = step(current);
		}
		return value;
	};
}

export interface TryCatchHooks<R> {
	onStart?: () => unknown;
	onSuccess?: (result: R) => unknown;
	onError?: (error: unknown) => unknown;
	onFinally?: () => unknown;
}

/** Calls fn under the hooks; a failure goes to onError and the call yields null. */
export function tryCatch<A extends unknown[], R>(
	fn: (...args: A) => Awaitable<R>,
	hooks: TryCatchHooks<R> = {}
) {
	return async (...args: A): Promise<R | null> => {
		try {
			hooks.onStart?.();
			const result = await fn(...args);
			await hooks.onSuccess?.(result);
			return result;
		} catch (error) {
			await hooks.onError?.(error);
			return null;
		} finally {
			hooks.onFinally?.();
		}
	};
}

/** A record to spread into another: {key: fn(value)}, or empty when fn yields nothing. */
export function optionalField<K extends string, V, R>(key: K, fn: (value: V) => R | undefined) {
	return (value: V): Partial<Record<K, R>> => {
		const result = fn(value);
		return result === undefined ? {} : ({ [key]: result } as Record<K, R>);
	};
}
