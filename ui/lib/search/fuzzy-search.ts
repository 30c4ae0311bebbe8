// The one in-memory full-text index of the library's tracks. Every search is answered from it; nothing
// of it is stored, so each page load builds it again.
import type { TrackRecord } from '$lib/db/records';
import { SearchEngine, type EngineOptions, type QueryOptions, type Scored } from './engine';
import { nextTurn } from './next-turn';
import { reportSearchTiming } from './timing';

/** What a hit gives back of its track. */
type StoredTrack = Pick<TrackRecord, 'trackId' | 'title'> &
	Partial<Pick<TrackRecord, 'album' | 'artist' | 'track' | 'albumId' | 'artistId'>> & {
		href?: string;
		offline?: unknown;
	};

/** A search hit: the track's stored fields, the optional ones only when the track has them. */
export type TrackHit = Scored & StoredTrack;

// Fields listed one by one, not copied key by key: a broad query builds tens of thousands of hits.
const indexOptions: EngineOptions<TrackRecord, StoredTrack, TrackHit> = {
	idField: 'trackId',
	fields: ['title', 'album', 'artist'],
	store: (track) => {
		const { title, album, artist, track: position, trackId, albumId, artistId } = track;
		const stored: StoredTrack = { title, album, artist, track: position, trackId, albumId, artistId };
		if (track.href !== undefined) stored.href = track.href as string;
		if (track.offline !== undefined) stored.offline = track.offline;
		return stored;
	},
	toHit: (id, score, { terms, queryTerms, match }, stored) => {
		const hit: TrackHit = {
			id,
			score,
			terms,
			queryTerms,
			match,
			title: stored.title,
			album: stored.album,
			artist: stored.artist,
			track: stored.track,
			trackId: stored.trackId,
			albumId: stored.albumId,
			artistId: stored.artistId
		};
		if (stored.href !== undefined) hit.href = stored.href;
		if (stored.offline !== undefined) hit.offline = stored.offline;
		return hit;
	}
};

/** Any query term is enough for a hit. */
const defaultQueryOptions: QueryOptions = { prefix: true, fuzzy: 0.2 };

/** Ten tracks per turn keeps the page responsive while a large library is indexed. */
const chunkSize = 10;

class TrackIndex {
	#index = new SearchEngine(indexOptions);

	/** Best first; `options` are laid over the default query options. */
	search(query: string, options?: QueryOptions): TrackHit[] {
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
		this.#index = new SearchEngine(indexOptions);
	}

	/** Each chunk goes into the index current at that moment, so a clear in between keeps only later chunks. */
	async addAll(tracks: TrackRecord[]): Promise<void> {
		for (let start = 0; start < tracks.length; start += chunkSize) {
			if (start > 0) await nextTurn();
			for (const track of tracks.slice(start, start + chunkSize)) this.add(track);
		}
	}

	get size(): number {
		return this.#index.size;
	}
}

export const FuzzySearch = new TrackIndex();
