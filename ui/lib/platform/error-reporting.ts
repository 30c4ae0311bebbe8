// Runs long page actions so that a failure becomes an error-list entry and an analytics report, not a crash.
import { toError } from '$lib/utils/values';
import { AnalyticsClient } from './analytics';
import { errorList, type ErrorList, type NoticeType } from './error-list.svelte';

export function toErrorMessage(value: unknown): string {
	if (typeof value === 'string') return value;
	const message = (value as { message?: unknown } | null)?.message;
	return typeof message === 'string' && message !== '' ? message : 'Undefined Error';
}

export interface ReportingOptions<R> {
	context?: string;
	level?: string;
	errorQueue?: Pick<ErrorList, 'push'>;
	onStart?: () => unknown;
	onSuccess?: (result: R) => unknown;
	onFinally?: () => unknown;
}

export function withErrorReporting<A extends unknown[], R>(
	fn: (...args: A) => R | Promise<R>,
	{
		context = 'Unnamed Operation',
		level = 'warn',
		errorQueue = errorList,
		onStart,
		onSuccess,
		onFinally
	}: ReportingOptions<R> = {}
) {
	return async (...args: A): Promise<R | undefined> => {
		try {
			onStart?.();
			const result = await fn(...args);
			await onSuccess?.(result);
			return result;
		} catch (error) {
			AnalyticsClient.captureException(toError(error), { context, error_level: level });
			errorQueue.push({
				message: `${context.toUpperCase()} | ${toErrorMessage(error)}`,
				type: (level === 'warn' ? 'warning' : level) as NoticeType
			});
			return undefined;
		} finally {
			onFinally?.();
		}
	};
}

export function runWithErrorReporting<R>(fn: () => R | Promise<R>, options?: ReportingOptions<R>) {
	return withErrorReporting(fn, options)();
}
