// Reports how long a search took: one operation-log row, written without waiting, and console lines.
import { logTiming, SLOW_THRESHOLD_MS } from '$lib/db/log';

const operation = 'fuzzysearch:search';

export function reportSearchTiming(params: { query: string; options: object }, duration: number): void {
	// A lost log row must never fail or slow the search it measures.
	logTiming({ operation, params, duration }).catch((error) =>
		console.error('Failed to write logs to DB', error)
	);
	console.info('TELEMETRY |', duration, params);
	if (duration > SLOW_THRESHOLD_MS) console.warn('SLOW →', operation, `${duration.toFixed(1)}ms`, params);
}
