// The one in-memory full-text index of the library's tracks. Every search is answered from it; a page
// load fills it from an image of the last build, or builds it again.
import type { TrackRecord } from '$lib/db/records';
import { SearchEngine, type EngineOptions, type IndexImage, type QueryOptions, type Scored } from './engine';
import type { Ranking } from './ranking';
import { nextTurn } from './next-turn';
import { reportSearchTiming } from './timing';

/** What a hit gives back of its track; it holds the searched fields, so it can be indexed again. */
export type SearchDocument = Pick<TrackRecord, 'trackId' | 'title'> &
	Partial<Pick<TrackRecord, 'album' | 'artist' | 'track' | 'albumId' | 'artistId'>> & {
		href?: string;
		offline?: unknown;
	};

/** A search hit: the track's stored fields, the optional ones only when the track has them. */
export type TrackHit = Scored & SearchDocument;

/** A search's hits, best first, each built when it is read. */
export type TrackHits = Ranking<TrackHit>;

/** The kept fields of a track, in the order of a hit's keys. */
const documentFields = [
	'title',
	'album',
	'artist',
	'track',
	'trackId',
	'albumId',
	'artistId',
	'href',
	'offline'
] as const satisfies (keyof SearchDocument)[];

// Fields listed one by one, not copied key by key; a track's kept values are in `documentFields` order.
const indexOptions: EngineOptions<TrackRecord | SearchDocument, TrackHit> = {
	idField: 'trackId',
	fields: ['title', 'album', 'artist'],
	storeFields: documentFields,
	toHit: (id, score, { terms, queryTerms, match }, { values: v, rows }, no) => {
		const at = no * documentFields.length;
		const hit = {
			id,
			score,
			terms,
			queryTerms,
			match,
			title: v[rows[at]],
			album: v[rows[at + 1]],
			artist: v[rows[at + 2]],
			track: v[rows[at + 3]],
			trackId: v[rows[at + 4]],
			albumId: v[rows[at + 5]],
			artistId: v[rows[at + 6]]
		} as TrackHit;
		const href = v[rows[at + 7]];
		if (href !== undefined) hit.href = href as string;
		const offline = v[rows[at + 8]];
		if (offline !== undefined) hit.offline = offline;
		return hit;
	}
};

/** Kept values compare as their JSON does. */
const sameValue = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** Any query term is enough for a hit. */
const defaultQueryOptions: QueryOptions = { prefix: true, fuzzy: 0.2 };

/** Ten tracks per turn keeps the page responsive while a large library is indexed. */
const chunkSize = 10;
/** A replacement built beside the index yields to the page this often, so the page stays as responsive. */
const sliceMs = 8;

class TrackIndex {
	#index = new SearchEngine(indexOptions);
	#generation = 0;

	/** Best first; `options` are laid over the default query options. */
	search(query: string, options?: QueryOptions): TrackHits {
		const start = performance.now();
		const hits = this.#index.search(query, { ...defaultQueryOptions, ...options });
		reportSearchTiming({ query, options: options ?? {} }, performance.now() - start);
		return hits;
	}

	/** A track already indexed is replaced, so overlapping rebuilds never fail on a duplicate. */
	add(track: TrackRecord): void {
		this.#index.add(track);
	}

	clear(): void {
		this.#generation++;
		this.#index = new SearchEngine(indexOptions);
	}

	/**
	 * Each chunk goes into the index current at that moment, so a clear in between keeps only later chunks.
	 * The index keeps room to grow afterwards, for the next adds: `compact` gives it back.
	 */
	async addAll(tracks: (TrackRecord | SearchDocument)[]): Promise<void> {
		for (let start = 0; start < tracks.length; start += chunkSize) {
			if (start > 0) await nextTurn();
			for (const track of tracks.slice(start, start + chunkSize)) this.#index.add(track);
		}
	}

	/** Gives back the room the index keeps to grow in, once a build's adds are over. */
	compact(): void {
		this.#index.compact();
	}

	/**
	 * Builds a new index beside the current one, which answers in full until the new one takes its place.
	 * A clear while it is built means a rebuild has begun since: that rebuild's index is kept instead.
	 * `since` is the generation the documents were read in, when that was before this call. Answers
	 * whether the new index took its place.
	 */
	async replaceAll(
		pages: AsyncIterable<(TrackRecord | SearchDocument)[]>,
		since = this.#generation
	): Promise<boolean> {
		const index = new SearchEngine(indexOptions);
		let sliceStart = performance.now();
		for await (const page of pages)
			for (const document of page) {
				if (performance.now() - sliceStart > sliceMs) {
					await nextTurn();
					sliceStart = performance.now();
				}
				index.add(document);
			}
		if (since !== this.#generation) return false;
		index.compact();
		this.#index = index;
		return true;
	}

	/** Takes up an image of an index in place of the current one, unless a rebuild has begun since `since`. */
	restore(image: IndexImage, since: number): boolean {
		if (since !== this.#generation) return false;
		this.#index = SearchEngine.fromImage(indexOptions, image);
		return true;
	}

	/** The current index, to be restored by a later page load. */
	image(): IndexImage {
		return this.#index.image();
	}

	/** The numbers of the indexed tracks, the last added first. */
	latestFirst(): Generator<number> {
		return this.#index.latestFirst();
	}

	/**
	 * Whether indexed track `no` keeps the fields that `track` has now. The kept values are read where they
	 * lie, so that comparing a whole library with the index makes no object per track.
	 */
	indexedAs(no: number, track: TrackRecord | SearchDocument): boolean {
		const { values, rows } = this.#index.kept;
		const at = no * documentFields.length;
		for (let i = 0; i < documentFields.length; i++)
			if (!sameValue((track as SearchDocument)[documentFields[i]], values[rows[at + i]])) return false;
		return true;
	}

	/** Changes with every clear, that is with every rebuild begun. */
	get generation(): number {
		return this.#generation;
	}

	get size(): number {
		return this.#index.size;
	}
}

export const FuzzySearch = new TrackIndex();
