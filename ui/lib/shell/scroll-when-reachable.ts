// A screen may draw its rows only after a slow read, so a saved offset can lie past the end of what is
// drawn when the restore first looks. It keeps looking until the content reaches the offset, and after
// the bounded wait scrolls as far as the content then goes, rather than leaving the user at the top.
export interface ReachOptions {
	delay?: number;
	interval?: number;
	giveUpAfter?: number;
}

/** Scrolls `content()` to `top` once it is tall enough; the returned function cancels a pending scroll. */
export function scrollWhenReachable(
	content: () => HTMLElement | undefined,
	top: number,
	{ delay = 200, interval = 50, giveUpAfter = 2000 }: ReachOptions = {}
): () => void {
	let timer: ReturnType<typeof setTimeout> | undefined;
	let waited = 0;
	const attempt = () => {
		timer = undefined;
		const element = content();
		if (!element) return;
		const reachable = element.scrollHeight - element.clientHeight >= top;
		if (reachable || waited >= giveUpAfter) {
			element.scrollTo({ top, behavior: 'instant' });
			return;
		}
		waited += interval;
		timer = setTimeout(attempt, interval);
	};
	timer = setTimeout(attempt, delay);
	return () => {
		if (timer !== undefined) clearTimeout(timer);
		timer = undefined;
	};
}
