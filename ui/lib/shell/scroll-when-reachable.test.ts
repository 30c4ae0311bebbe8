// The restore on going back waits for the rows a slow screen draws late, within a bounded time.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { scrollWhenReachable } from './scroll-when-reachable';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A content area whose drawn height the test grows, as a screen's late rows would. */
function contentArea(scrollHeight: number) {
	const element = { scrollHeight, clientHeight: 500, scrollTo: vi.fn() };
	return { element, content: () => element as unknown as HTMLElement };
}

it('scrolls after the delay when the content already reaches the offset', () => {
	const { element, content } = contentArea(3000);
	scrollWhenReachable(content, 1200);
	vi.advanceTimersByTime(199);
	expect(element.scrollTo).not.toHaveBeenCalled();
	vi.advanceTimersByTime(1);
	expect(element.scrollTo).toHaveBeenCalledWith({ top: 1200, behavior: 'instant' });
});

it('waits for rows drawn after the delay, then scrolls once', () => {
	const { element, content } = contentArea(600);
	scrollWhenReachable(content, 1200);
	vi.advanceTimersByTime(800);
	expect(element.scrollTo).not.toHaveBeenCalled();
	element.scrollHeight = 3000;
	vi.advanceTimersByTime(50);
	expect(element.scrollTo).toHaveBeenCalledExactlyOnceWith({ top: 1200, behavior: 'instant' });
	vi.advanceTimersByTime(5000);
	expect(element.scrollTo).toHaveBeenCalledOnce();
});

it('gives up waiting after the bounded time and scrolls as far as it can', () => {
	const { element, content } = contentArea(900);
	scrollWhenReachable(content, 1200);
	vi.advanceTimersByTime(2100);
	expect(element.scrollTo).not.toHaveBeenCalled();
	vi.advanceTimersByTime(100);
	expect(element.scrollTo).toHaveBeenCalledExactlyOnceWith({ top: 1200, behavior: 'instant' });
});

it('does not scroll once cancelled by a further navigation', () => {
	const { element, content } = contentArea(600);
	const cancel = scrollWhenReachable(content, 1200);
	vi.advanceTimersByTime(400);
	cancel();
	element.scrollHeight = 3000;
	vi.advanceTimersByTime(5000);
	expect(element.scrollTo).not.toHaveBeenCalled();
});
