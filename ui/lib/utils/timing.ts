// Rate limits for calls that come in bursts (keystrokes, volume keys).

export interface Limited<A extends unknown[]> {
	(...args: A): void;
	cancel(): void;
}

/**
 * Calls `fn` once a burst of calls has been quiet for `ms`, with the latest arguments; with `leading` the first
 * call of a burst acts at once too (and the end of the burst acts again only when more calls came).
 */
export function debounce<A extends unknown[]>(
	fn: (...args: A) => void,
	ms: number,
	{ leading = false } = {}
): Limited<A> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	let pending: A | undefined;
	const limited = (...args: A) => {
		const startsBurst = timer === undefined;
		if (startsBurst && leading) fn(...args);
		else pending = args;
		clearTimeout(timer);
		timer = setTimeout(() => {
			timer = undefined;
			if (pending) fn(...pending);
			pending = undefined;
		}, ms);
	};
	limited.cancel = () => {
		clearTimeout(timer);
		timer = undefined;
		pending = undefined;
	};
	return limited;
}

/** Calls `fn` at once, then ignores further calls until `ms` have passed since the call that acted. */
export function throttle<A extends unknown[]>(fn: (...args: A) => void, ms: number): Limited<A> {
	let last = -Infinity;
	const limited = (...args: A) => {
		const now = Date.now();
		if (now - last < ms) return;
		last = now;
		fn(...args);
	};
	limited.cancel = () => {
		last = -Infinity;
	};
	return limited;
}
