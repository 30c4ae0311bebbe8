// The section list: its layouts, header rules, empty state, promised items and the load-more sentinel.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import SectionList from './SectionList.svelte';

const goto = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto }));

interface Item {
	name: string;
}
// Generic components take their item type as unknown from a test render.
const listItem = createRawSnippet((item: () => unknown) => ({
	render: () => `<li>${(item() as Item).name}</li>`
}));
const html = (markup: string) => createRawSnippet(() => ({ render: () => markup }));
const items: Item[] = [{ name: 'one' }, { name: 'two' }];
const names = () => screen.queryAllByRole('listitem').map((li) => li.textContent);
function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((done) => (resolve = done));
	return { promise, resolve };
}
const spinner = (container: HTMLElement) => container.querySelector('.loading-lg');

afterEach(() => goto.mockClear());

describe('layout', () => {
	it.each([
		['list', 'UL', 'list p-0 pb-4 bg-base-100'],
		[
			'grid',
			'DIV',
			'w-full px-3 py-0 gap-4 grid grid-cols-2 sm:grid-cols-3 lg:grid-cols-4 xl:grid-cols-5 2xl:grid-cols-6'
		],
		['row', 'DIV', 'flex overflow-x-auto gap-4 p-4'],
		['custom', 'DIV', null]
	] as const)('%s draws the items in a %s of class %s', (layout, tag, className) => {
		render(SectionList, { items, layout, listItem, containerTestId: 'albums' });
		const container = screen.getByTestId('albums');
		expect(container.tagName).toBe(tag);
		expect(container.getAttribute('class')).toBe(className);
		expect(names()).toEqual(['one', 'two']);
	});

	it('takes the caller container class over the layout one', () => {
		render(SectionList, { items, layout: 'grid', containerClass: 'mine', containerTestId: 'c', listItem });
		expect(screen.getByTestId('c').getAttribute('class')).toBe('mine');
	});
});

describe('header and empty state', () => {
	it.each([
		['no list', undefined],
		['an empty list', []]
	])('%s without an empty badge shows nothing at all, not even the header', (_, empty) => {
		const { container } = render(SectionList, { items: empty, subtitle: 'Recent', links: [{ href: '/x' }] });
		expect(container.textContent?.trim()).toBe('');
	});

	it('an empty list shows only the empty badge', () => {
		render(SectionList, { items: [], subtitle: 'Recent', emptyBadge: html('<p>Nothing yet</p>') });
		expect(screen.getByText('Nothing yet')).toBeTruthy();
		expect(screen.queryByRole('heading')).toBeNull();
	});

	it.each([
		['nothing', {}, false],
		['a subtitle', { subtitle: 'Recent' }, true],
		['a left slot', { left: html('<i>L</i>') }, true],
		['a right slot', { right: html('<i>R</i>') }, true],
		['links', { links: [{ href: '/x', label: 'More' }] }, true]
	])('with %s the header shows: %s', (_, props, shown) => {
		const { container } = render(SectionList, { items, listItem, ...props });
		expect(container.querySelector('.w-full')!.children.length).toBe(shown ? 2 : 1);
	});

	it('the right slot takes the place of the links', () => {
		render(SectionList, { items, listItem, right: html('<i>R</i>'), links: [{ href: '/x', label: 'More' }] });
		expect(screen.getByText('R')).toBeTruthy();
		expect(screen.queryByRole('button')).toBeNull();
	});

	it('labels a link See All without a label and navigates only with an href', async () => {
		render(SectionList, {
			items,
			listItem,
			subtitle: 'Albums',
			links: [{ href: '/app/browse/albums', label: '' }, { label: 'Nowhere' }]
		});
		expect(screen.getByRole('heading', { name: 'Albums' })).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: 'Nowhere' }));
		expect(goto).not.toHaveBeenCalled();
		await fireEvent.click(screen.getByRole('button', { name: 'See All' }));
		expect(goto).toHaveBeenCalledWith('/app/browse/albums');
	});
});

describe('promised items', () => {
	it('shows the spinner until the promise gives the items', async () => {
		const { promise, resolve } = deferred<Item[]>();
		const { container } = render(SectionList, { items: promise, listItem });
		expect(spinner(container)).toBeTruthy();
		resolve(items);
		await vi.waitFor(() => expect(names()).toEqual(['one', 'two']));
		expect(spinner(container)).toBeNull();
	});

	it('reads the source again when items change, ignoring a replaced promise', async () => {
		const stale = deferred<Item[]>();
		const { rerender } = render(SectionList, { items: stale.promise, listItem });
		await rerender({ items: Promise.resolve([{ name: 'fresh' }]) });
		await vi.waitFor(() => expect(names()).toEqual(['fresh']));
		stale.resolve(items);
		await stale.promise;
		expect(names()).toEqual(['fresh']);
		await rerender({ items: [{ name: 'plain' }] });
		expect(names()).toEqual(['plain']);
	});

	describe('rejected', () => {
		// The runner's own listener would fail the run; the rejection is what this test expects.
		let runnerListeners: NodeJS.UnhandledRejectionListener[];
		const unhandled = vi.fn();
		beforeEach(() => {
			runnerListeners = process.listeners('unhandledRejection');
			process.removeAllListeners('unhandledRejection');
			process.on('unhandledRejection', unhandled);
		});
		afterEach(() => {
			process.removeAllListeners('unhandledRejection');
			for (const listener of runnerListeners) process.on('unhandledRejection', listener);
		});

		it('removes the spinner, shows neither list nor empty state, and passes the error on', async () => {
			const failure = new Error('read failed');
			const { container } = render(SectionList, {
				items: Promise.reject(failure),
				listItem,
				emptyBadge: html('<p>Nothing yet</p>')
			});
			await vi.waitFor(() => expect(unhandled).toHaveBeenCalledWith(failure, expect.anything()));
			expect(spinner(container)).toBeNull();
			expect(container.textContent?.trim()).toBe('');
		});
	});
});

describe('load more', () => {
	class FakeObserver {
		static made: FakeObserver[] = [];
		observed: Element[] = [];
		disconnected = false;
		constructor(
			readonly callback: IntersectionObserverCallback,
			readonly options: IntersectionObserverInit
		) {
			FakeObserver.made.push(this);
		}
		observe(element: Element) {
			this.observed.push(element);
		}
		disconnect() {
			this.disconnected = true;
		}
		show(isIntersecting: boolean) {
			this.callback([{ isIntersecting } as IntersectionObserverEntry], this as never);
		}
	}
	beforeEach(() => {
		FakeObserver.made = [];
		vi.stubGlobal('IntersectionObserver', FakeObserver);
	});
	afterEach(() => vi.unstubAllGlobals());

	it('calls onLoadMore each time the sentinel comes into view, and stops when it goes', async () => {
		const onLoadMore = vi.fn();
		const { container, rerender } = render(SectionList, { items, listItem, onLoadMore });
		const [observer] = FakeObserver.made;
		expect(observer.options.rootMargin).toBe('200px');
		expect(observer.observed[0].className).toBe('h-1');
		observer.show(true);
		observer.show(false);
		observer.show(true);
		expect(onLoadMore).toHaveBeenCalledTimes(2);
		await rerender({ onLoadMore: undefined });
		expect(observer.disconnected).toBe(true);
		expect(container.querySelector('.h-1')).toBeNull();
	});

	it('watches anew after each page, so a sentinel still in view asks for the next one', async () => {
		const onLoadMore = vi.fn();
		const { container, rerender } = render(SectionList, { items, listItem, onLoadMore });
		await rerender({ loading: true });
		expect(container.querySelector('.loading-md')).toBeTruthy();
		expect(FakeObserver.made.map((o) => o.disconnected)).toEqual([true]);
		await rerender({ items: [...items, ...items], loading: false });
		const fresh = FakeObserver.made.at(-1)!;
		expect(fresh.disconnected).toBe(false);
		expect(fresh.observed[0].className).toBe('h-1');
	});

	it('has no sentinel without onLoadMore', () => {
		render(SectionList, { items, listItem, loading: true });
		expect(FakeObserver.made).toEqual([]);
	});
});
