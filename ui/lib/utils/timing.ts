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

/**
 * Calls `fn` at once, then at most once per `ms`: calls inside a window are held, and the latest of them acts
 * when the window ends, so the last call of a burst is never lost.
 */
export function throttle<A extends unknown[]>(fn: (...args: A) => void, ms: number): Limited<A> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	let pending: A | undefined;
	const endWindow = () => {
		timer = undefined;
		if (!pending) return;
		const args = pending;
		pending = undefined;
		act(args);
	};
	const act = (args: A) => {
		fn(...args);
		timer = setTimeout(endWindow, ms);
	};
	const limited = (...args: A) => {
		if (timer === undefined) act(args);
		else pending = args;
	};
	limited.cancel = () => {
		clearTimeout(timer);
		timer = undefined;
		pending = undefined;
	};
	return limited;
}
