// The one door every MusicBrainz request of the page passes through. The service allows each client address
// about one request per second on average and answers 503 to anyone faster; a queue per caller would add
// their rates up and get the user's address blocked, so enrichment, the matching screens and recommendations
// all wait their turn here.
import { HttpError } from '$lib/platform/http-client';

export interface RequestGateOptions {
	/** The least time between the end of one request and the start of the next. */
	intervalMs?: number;
	/** How often a request that met a 503 is sent again before its error goes to the caller. */
	retries?: number;
	/** The longest pause a Retry-After may impose; a broken header must not stall the page for good. */
	maxPauseMs?: number;
}

export interface RequestGate {
	/** Sends the request in its turn; a 503 pauses the whole gate and the request goes again first. */
	run<T>(request: () => Promise<T>): Promise<T>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The pause a throttled answer asks for: Retry-After in seconds or as a date, in milliseconds. */
export function retryAfterMs(headers: Record<string, string>, now = Date.now()): number | undefined {
	const value = headers['retry-after']?.trim();
	if (!value) return undefined;
	if (/^\d+$/.test(value)) return Number(value) * 1000;
	// A date names its weekday and month; the engine's parser would read a bare "-4" as a year.
	const date = /[a-z]/i.test(value) ? Date.parse(value) : NaN;
	return Number.isNaN(date) ? undefined : Math.max(0, date - now);
}

const throttled = (error: unknown): error is HttpError =>
	error instanceof HttpError && error.response.status === 503;

export function createRequestGate({
	intervalMs = 1000,
	retries = 3,
	maxPauseMs = 120_000
}: RequestGateOptions = {}): RequestGate {
	interface Waiting {
		request: () => Promise<unknown>;
		resolve: (value: unknown) => void;
		reject: (error: unknown) => void;
		attempt: number;
	}
	const waiting: Waiting[] = [];
	let readyAt = 0;
	let pausedUntil = 0;
	let pumping = false;

	// One request at a time, the next a full interval after the previous one ended: counted from the start,
	// a request held up on its way would reach the service less than a second after the one behind it.
	async function pump() {
		if (pumping) return;
		pumping = true;
		try {
			while (waiting.length > 0) {
				const wait = Math.max(readyAt, pausedUntil) - Date.now();
				if (wait > 0) {
					await sleep(wait);
					continue;
				}
				const next = waiting.shift()!;
				try {
					next.resolve(await next.request());
				} catch (error) {
					if (!throttled(error) || next.attempt >= retries) {
						next.reject(error);
					} else {
						const asked = retryAfterMs(error.response.headers);
						const pause = Math.min(asked ?? intervalMs * 2 ** (next.attempt + 1), maxPauseMs);
						pausedUntil = Math.max(pausedUntil, Date.now() + pause);
						console.warn('MUSICBRAINZ | Throttled |', { pause, attempt: next.attempt + 1 });
						waiting.unshift({ ...next, attempt: next.attempt + 1 });
					}
				} finally {
					readyAt = Date.now() + intervalMs;
				}
			}
		} finally {
			pumping = false;
		}
	}

	return {
		run<T>(request: () => Promise<T>): Promise<T> {
			return new Promise<T>((resolve, reject) => {
				waiting.push({ request, resolve: resolve as (value: unknown) => void, reject, attempt: 0 });
				void pump();
			});
		}
	};
}

/** The gate of the whole page. */
export const musicBrainzGate: RequestGate = createRequestGate();
