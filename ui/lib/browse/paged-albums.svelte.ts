// A grid filled page by page as the user scrolls, with the size of the whole collection beside it.
import { untrack } from 'svelte';
import type { BrowsePage } from './catalog';

export type PageReader = (offset: number) => Promise<BrowsePage>;

export class PagedAlbums {
	items: BrowsePage['items'] = $state([]);
	hasMore = $state(true);
	loading = $state(false);
	count = $state(0);
	#offset = 0;
	#generation = 0;
	#readPage: PageReader = () => Promise.resolve({ items: [], hasMore: false });

	/**
	 * Starts over on another collection; answers still on their way for the previous one are dropped.
	 * Reads no state on behalf of its caller, so an effect that starts a grid depends only on what it chose.
	 */
	start(readPage: PageReader, count: () => Promise<number>): Promise<void> {
		return untrack(() => this.#restart(readPage, count));
	}

	#restart(readPage: PageReader, count: () => Promise<number>): Promise<void> {
		const generation = ++this.#generation;
		this.#readPage = readPage;
		this.items = [];
		this.hasMore = true;
		this.loading = false;
		this.count = 0;
		this.#offset = 0;
		const counted = count().then((value) => {
			if (generation === this.#generation) this.count = value;
		});
		return Promise.all([this.loadMore(), counted]).then(() => {});
	}

	async loadMore(): Promise<void> {
		if (this.loading || !this.hasMore) return;
		const generation = this.#generation;
		this.loading = true;
		try {
			const page = await this.#readPage(this.#offset);
			if (generation !== this.#generation) return;
			this.items.push(...page.items);
			this.hasMore = page.hasMore;
			this.#offset = page.nextOffset ?? this.#offset + page.items.length;
		} finally {
			if (generation === this.#generation) this.loading = false;
		}
	}
}
