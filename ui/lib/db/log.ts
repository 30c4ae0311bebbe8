// The operation log: measured timings and the rows a bulk write could not store.
import { db } from './database';

/** Above this many milliseconds an operation counts as slow. */
export const SLOW_THRESHOLD_MS = 200;

export function logTiming({
	operation,
	params,
	duration
}: {
	operation: string;
	params: unknown;
	duration: number;
}): Promise<number> {
	return db.logs.add({
		timestamp: Date.now(),
		operation,
		params: JSON.stringify(params),
		duration: Math.round(duration * 100) / 100,
		slow: duration > SLOW_THRESHOLD_MS
	});
}

/** Never rejects: losing a log row must not fail the write it describes. */
export async function logWriteErrors(operation: string, errors: unknown[] | undefined): Promise<void> {
	if (!errors?.length) return;
	try {
		await db.logs.add({ timestamp: Date.now(), operation, params: JSON.stringify(errors), duration: 0 });
	} catch (error) {
		console.error('Failed to write logs to DB', error);
	}
}
