// Going back to a screen puts its list where the user left it. Positions are kept per route pattern, in
// memory only; the content area is the only element that scrolls, so the router's own scrolling never acts.
import { afterNavigate, beforeNavigate } from '$app/navigation';
import { scrollWhenReachable } from './scroll-when-reachable';

export function restoreScrollOnBack(content: () => HTMLElement | undefined, delay = 200): void {
	const positions = new Map<string, number>();
	let cancelPending = () => {};
	beforeNavigate(({ from }) => {
		cancelPending();
		const element = content();
		if (from?.route.id && element) positions.set(from.route.id, element.scrollTop);
	});
	afterNavigate(({ type, to }) => {
		const top = to?.route.id ? positions.get(to.route.id) : undefined;
		if (type !== 'popstate' || top === undefined) return;
		cancelPending = scrollWhenReachable(content, top, { delay });
	});
}
