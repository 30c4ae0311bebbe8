// The search box: closed until the index is ready, typing reaches the caller once after the debounce, the
// given query shows while the user is elsewhere, and its keys and focus events.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { SearchState } from '$lib/search/state.svelte';
import SearchBox from './SearchBox.svelte';

beforeEach(() => {
	SearchState.ready = true;
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
	SearchState.ready = false;
	SearchState.query = '';
});

const box = () => screen.getByTestId('search-input') as HTMLInputElement;

async function typeText(text: string) {
	for (let end = 1; end <= text.length; end++) {
		await fireEvent.input(box(), { target: { value: text.slice(0, end) } });
		vi.advanceTimersByTime(100);
	}
}

it.each([
	[false, true, 'Loading...'],
	[true, false, 'Search for track, album, artist.']
])('with the index ready %s the box is disabled %s and reads %j', (ready, disabled, placeholder) => {
	SearchState.ready = ready;
	render(SearchBox, { onUpdate: () => {} });
	expect(box().disabled).toBe(disabled);
	expect(box().placeholder).toBe(placeholder);
});

it('hands the caller the latest text once, 500 ms after the last keystroke', async () => {
	const onUpdate = vi.fn();
	render(SearchBox, { onUpdate });
	await typeText('abc');
	expect(SearchState.query).toBe('abc');
	vi.advanceTimersByTime(399);
	expect(onUpdate).not.toHaveBeenCalled();
	vi.advanceTimersByTime(1);
	expect(onUpdate.mock.calls).toEqual([['abc']]);
});

it('shows a new given query unless it has the focus', async () => {
	const { rerender } = render(SearchBox, { query: 'one', onUpdate: () => {} });
	expect(box().value).toBe('one');
	await rerender({ query: 'two' });
	expect(box().value).toBe('two');
	box().focus();
	await rerender({ query: 'three' });
	expect(box().value).toBe('two');
	box().blur();
	await rerender({ query: '' });
	expect(box().value).toBe('');
});

it('ArrowDown keeps the caret and asks for the history list; Escape gives the focus up, keeping the text', async () => {
	render(SearchBox, { onUpdate: () => {} });
	const asked = vi.fn();
	window.addEventListener('focus-history', asked);
	box().focus();
	const arrow = new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true });
	box().dispatchEvent(arrow);
	expect(arrow.defaultPrevented).toBe(true);
	expect(asked).toHaveBeenCalledOnce();
	const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
	box().dispatchEvent(escape);
	expect(escape.defaultPrevented).toBe(true);
	expect(document.activeElement).not.toBe(box());
	window.removeEventListener('focus-history', asked);
});

it.each([
	['the "focus-search" event', () => window.dispatchEvent(new Event('focus-search'))],
	[
		'Ctrl+K',
		() => {
			for (const type of ['keydown', 'keyup'])
				window.dispatchEvent(new KeyboardEvent(type, { key: 'k', ctrlKey: true, cancelable: true }));
		}
	]
])('%s puts the focus in the box, while the box exists', (_, send) => {
	const { unmount } = render(SearchBox, { onUpdate: () => {} });
	send();
	expect(document.activeElement).toBe(box());
	box().blur();
	unmount();
	send();
	expect(document.activeElement).toBe(document.body);
});
