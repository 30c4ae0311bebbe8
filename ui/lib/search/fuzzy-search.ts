// The one in-memory full-text index of the library's tracks. Every search is answered from it; nothing
// of it is stored, so each page load builds it again.
import MiniSearch, { type Options, type Query, type SearchOptions, type SearchResult } from 'minisearch';
import type { TrackRecord } from '$lib/db/records';
import { nextTurn } from './next-turn';
import { reportSearchTiming } from './timing';

const indexOptions: Options<TrackRecord> = {
	idField: 'trackId',
	fields: ['title', 'album', 'artist'],
	storeFields: ['href', 'title', 'album', 'artist', 'track', 'trackId', 'albumId', 'artistId', 'offline'],
	searchOptions: { prefix: true, fuzzy: 0.2, combineWith: 'OR' }
};

/** Ten tracks per turn keeps the page responsive while a large library is indexed. */
const chunkSize = 10;

/** A search hit: the track's stored fields, each present only when the track has it. */
export type TrackHit = SearchResult &
	Pick<TrackRecord, 'trackId' | 'title'> &
	Partial<Pick<TrackRecord, 'album' | 'artist' | 'track' | 'albumId' | 'artistId'>> & {
		href?: string;
		offline?: unknown;
	};

function queryText(query: Query): string {
	if (typeof query === 'string') return query;
	const text = (query as { query?: unknown }).query;
	return typeof text === 'string' ? text : 'unknown';
}

class TrackIndex {
	#index = new MiniSearch<TrackRecord>(indexOptions);

	/** Best first; `options` are laid over the index's default search options. */
	search(query: Query, options?: SearchOptions): TrackHit[] {
		const start = performance.now();
		const hits = this.#index.search(query, options) as TrackHit[];
		reportSearchTiming({ query: queryText(query), options: options ?? {} }, performance.now() - start);
		return hits;
	}

	/** A track already indexed is replaced, so overlapping rebuilds never fail on a duplicate. */
	add(track: TrackRecord): void {
		if (this.#index.has(track.trackId)) this.#index.replace(track);
		else this.#index.add(track);
	}

	/**
	 * A fresh index rather than emptying this one: the background vacuum that replacements start would
	 * otherwise go on walking the emptied index and trip over its missing terms.
	 */
	clear(): void {
		this.#index = new MiniSearch<TrackRecord>(indexOptions);
	}

	/** Each chunk goes into the index current at that moment, so a clear in between keeps only later chunks. */
	async addAll(tracks: TrackRecord[]): Promise<void> {
		for (let start = 0; start < tracks.length; start += chunkSize) {
			if (start > 0) await nextTurn();
			for (const track of tracks.slice(start, start + chunkSize)) this.add(track);
		}
	}

	get size(): number {
		return this.#index.documentCount;
	}
}

export const FuzzySearch = new TrackIndex();
