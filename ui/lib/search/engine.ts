// A full-text index for many small documents, tuned for queries whose terms are in a large share of
// them: the postings are typed arrays, scores add up in typed arrays, and only the hits that are read
// are ranked and built (the rest are counted), so a common word over 100,000 tracks costs milliseconds,
// not the tens that a general-purpose engine spends there. Term look-ups, by prefix and by edit distance, are MiniSearch's radix tree; the scoring
// is MiniSearch's BM25+ with its weights for prefix and fuzzy terms, so hits rank and read as that
// library's do.
import SearchableMap from 'minisearch/SearchableMap';
import { Ranking, type Found, type Kept, type RankingParts, type ToHit, type Walked } from './ranking';

export type { Found, Kept, Scored } from './ranking';

export interface EngineOptions<Doc, Hit> {
	/** A kept field, the documents' ids; kept as text. */
	idField: keyof Doc & string;
	/** The searched fields, all of them kept: a replaced document's terms are found again from them. */
	fields: (keyof Doc & string)[];
	/** The fields kept of each document, to be given back with its hits. */
	storeFields: readonly string[];
	/** Builds a hit of document `no`. */
	toHit: ToHit<Hit>;
}

export interface QueryOptions {
	/** Query terms also match the longer index terms that begin with them. */
	prefix?: boolean;
	/** Query terms also match index terms within this share of their length in edits; false for none. */
	fuzzy?: number | false;
}

/**
 * Small counts, of terms in a field or of a term in a document: an index taken up from an image may hold
 * them one byte each, when every one of an array fitted in a byte.
 */
export type Counts = Int32Array<ArrayBuffer> | Uint8Array<ArrayBuffer>;

interface Postings {
	docs: Int32Array<ArrayBuffer>;
	freqs: Counts;
	/** How many entries of `docs` and `freqs` are used; the rest is room to grow. */
	count: number;
	/** How many of `docs` are still indexed: replaced documents stay in the arrays, marked dead. */
	live: number;
}

/**
 * A whole index as arrays of numbers and lists of texts, to be kept and taken up again without building
 * it: the documents by number, then the postings lists one after another.
 */
export interface IndexImage extends Kept {
	/** 1 for an indexed document, 0 for a replaced one. */
	alive: Uint8Array<ArrayBuffer>;
	/** Per field, per document: its number of distinct terms there. */
	lengths: Counts[];
	/** In the order they were first met, which is the order the term tree is built in. */
	terms: string[];
	/** Four numbers per postings list: its term, its field, its number of documents, how many are live. */
	lists: Int32Array<ArrayBuffer>;
	/** The documents of every list, one list after another; their counts in the same places. */
	docs: Int32Array<ArrayBuffer>;
	freqs: Counts;
}

/** One index term's postings, by field. */
type TermEntry = (Postings | undefined)[];

/** A field's text with the postings of its distinct terms, each with its count in the text. */
interface FieldTerms {
	text: string;
	postings: Postings[];
	freqs: number[];
}

const separators = /[\n\r\p{Z}\p{P}]+/u;

/** Cut at line breaks, spaces and punctuation, lower-cased; the same for documents and queries. */
export function termsOf(text: string): string[] {
	const terms: string[] = [];
	for (const piece of text.split(separators)) if (piece) terms.push(piece.toLowerCase());
	return terms;
}

// BM25+ constants: k1, b and delta.
const k = 1.2;
const b = 0.7;
const d = 0.5;
const prefixWeight = 0.375;
const fuzzyWeight = 0.45;
const maxFuzzy = 6;
const roundLimit = 2 ** 31 - 1;

/** A scratch array of at least `size` entries; a grown one starts out zeroed. */
function sized<T extends Float64Array | Int32Array>(array: T, size: number, make: (n: number) => T): T {
	return array.length >= size ? array : make(Math.max(size, array.length * 2));
}

/**
 * Per-document marks of one round (a search, or one query term of it): a document is marked in the
 * current round when its entry holds the round's number, so a new round clears nothing.
 */
class Rounds {
	marks = new Int32Array(0);
	#round = 0;

	/** Starts a round for `size` documents and gives its number. */
	next(size: number): number {
		this.marks = sized(this.marks, size, (n) => new Int32Array(n));
		if (this.#round === roundLimit) {
			this.#round = 0;
			this.marks.fill(0);
		}
		return ++this.#round;
	}
}

type Numbers = Int32Array<ArrayBuffer> | Uint8Array<ArrayBuffer>;

/** The same array with its first `used` entries, grown to hold at least `size`. */
function grown<T extends Numbers>(array: T, size: number, used: number): T {
	if (array.length >= size) return array;
	const bigger = new (array.constructor as new (length: number) => T)(Math.max(size, array.length * 2));
	bigger.set(array.subarray(0, used));
	return bigger;
}

/** The same counts, in four bytes each once `value` is to go among them and does not fit in their one. */
function holding(counts: Counts, value: number): Counts {
	return value > 0xff && counts instanceof Uint8Array ? new Int32Array(counts) : counts;
}

/** The array's first `used` entries, in an array of just that length. */
function trimmed<T extends Numbers>(array: T, used: number): T {
	return array.length === used ? array : (array.slice(0, used) as T);
}

/** The searched text of a field's value. */
function textOf(value: unknown): string {
	return value == null ? '' : String(value);
}

export class SearchEngine<Doc extends object, Hit> {
	readonly #options: EngineOptions<Doc, Hit>;
	readonly #terms = new SearchableMap<TermEntry>();
	// The same entries by exact term: a hash look-up, where the tree walks the term letter by letter. An
	// index build meets each term many times and adds it to the tree only the first time.
	readonly #entries = new Map<string, TermEntry>();
	// Per field, the terms of the last document's text: the tracks of an album come one after another
	// and share its album and artist texts, which are then cut into terms once.
	readonly #lastTerms: (FieldTerms | undefined)[] = [];
	// Made on the first add to an index taken up from an image, which most never see.
	#byId: Map<string, number> | undefined = new Map();
	// Documents are numbered in the order they were added; the arrays below are by document number.
	#size = 0;
	#alive = new Uint8Array(0);
	#kept: Kept;
	// Per kept field, the number of the last value added: an album's tracks share its texts and ids, which
	// are then kept once.
	readonly #lastNumbers: number[];
	readonly #idPlace: number;
	/** Per searched field, its place among the kept fields. */
	readonly #fieldPlaces: number[];
	/** Distinct terms per field, per document. */
	#lengths: Counts[];
	readonly #totalLengths: number[];
	#count = 0;

	// What the tests of hits by a kept field learnt of the kept values; values are only ever added.
	readonly #groupings: RankingParts<Hit>['groupings'] = new WeakMap();

	// Scratch of one search, kept between searches so that a query allocates little per document. An
	// entry counts only while the document is marked in the current search's (or query term's) round.
	readonly #searches = new Rounds();
	readonly #queryTerms = new Rounds();
	#total = new Float64Array(0);
	#termScore = new Float64Array(0);
	#matched = new Int32Array(0);
	// The documents the search has matched so far, and those the current query term has, each once.
	#touched = new Int32Array(0);
	#touchedCount = 0;
	#termTouched = new Int32Array(0);
	#termTouchedCount = 0;

	constructor(options: EngineOptions<Doc, Hit>) {
		this.#options = options;
		const { storeFields } = options;
		this.#kept = { values: [undefined], rows: new Int32Array(0) };
		this.#lastNumbers = storeFields.map(() => 0);
		this.#idPlace = storeFields.indexOf(options.idField);
		this.#fieldPlaces = options.fields.map((field) => storeFields.indexOf(field));
		if ([this.#idPlace, ...this.#fieldPlaces].includes(-1))
			throw new Error('The id and the searched fields must be kept');
		this.#lengths = options.fields.map(() => new Int32Array(0));
		this.#totalLengths = options.fields.map(() => 0);
	}

	/** The index an image was taken of, as it was; its arrays are used as they are, not copied. */
	static fromImage<Doc extends object, Hit>(
		options: EngineOptions<Doc, Hit>,
		image: IndexImage
	): SearchEngine<Doc, Hit> {
		const engine = new SearchEngine(options);
		engine.#byId = undefined;
		engine.#size = image.alive.length;
		engine.#kept = { values: image.values, rows: image.rows };
		engine.#alive = image.alive;
		engine.#lengths = image.lengths;
		for (const alive of image.alive) engine.#count += alive;
		image.lengths.forEach((lengths, fieldNo) => {
			for (let no = 0; no < lengths.length; no++)
				if (image.alive[no]) engine.#totalLengths[fieldNo] += lengths[no];
		});
		const entries = image.terms.map((term) => {
			const entry: TermEntry = [];
			engine.#entries.set(term, entry);
			engine.#terms.set(term, entry);
			return entry;
		});
		const { lists, docs, freqs } = image;
		for (let at = 0, start = 0; at < lists.length; at += 4) {
			const count = lists[at + 2];
			const end = start + count;
			entries[lists[at]][lists[at + 1]] = {
				docs: docs.subarray(start, end),
				freqs: freqs.subarray(start, end),
				count,
				live: lists[at + 3]
			};
			start = end;
		}
		return engine;
	}

	get size(): number {
		return this.#count;
	}

	/** The kept fields' values of every document, the replaced ones too. */
	get kept(): Readonly<Kept> {
		return this.#kept;
	}

	/** The numbers of the indexed documents, the last added first. */
	*latestFirst(): Generator<number> {
		for (let no = this.#size - 1; no >= 0; no--) if (this.#alive[no]) yield no;
	}

	/** Adds the document; one with the same id is replaced. */
	add(doc: Doc): void {
		const id = String(doc[this.#options.idField]);
		const byId = (this.#byId ??= this.#numbersById());
		const previous = byId.get(id);
		if (previous !== undefined) this.#discard(previous);

		const no = this.#size++;
		byId.set(id, no);
		this.#alive = grown(this.#alive, no + 1, no);
		this.#alive[no] = 1;
		this.#keep(doc, no);
		const fields = this.#options.fields;
		for (let fieldNo = 0; fieldNo < fields.length; fieldNo++) {
			const text = textOf(doc[fields[fieldNo]]);
			let terms = this.#lastTerms[fieldNo];
			if (terms?.text !== text) terms = this.#lastTerms[fieldNo] = this.#fieldTerms(text, fieldNo);
			const { postings, freqs } = terms;
			const lengths = (this.#lengths[fieldNo] = grown(
				holding(this.#lengths[fieldNo], postings.length),
				no + 1,
				no
			));
			lengths[no] = postings.length;
			this.#totalLengths[fieldNo] += postings.length;
			for (let i = 0; i < postings.length; i++) {
				const list = postings[i];
				list.docs = grown(list.docs, list.count + 1, list.count);
				list.freqs = grown(holding(list.freqs, freqs[i]), list.count + 1, list.count);
				list.docs[list.count] = no;
				list.freqs[list.count] = freqs[i];
				list.count += 1;
				list.live += 1;
			}
		}
		this.#count += 1;
	}

	#keep(doc: Doc, no: number): void {
		const fields = this.#options.storeFields;
		const width = fields.length;
		const { values } = this.#kept;
		const rows = (this.#kept.rows = grown(this.#kept.rows, (no + 1) * width, no * width));
		const last = this.#lastNumbers;
		for (let i = 0; i < width; i++) {
			const field = (doc as Record<string, unknown>)[fields[i]];
			// As text, a hit hands its id on without looking at it.
			const value = i === this.#idPlace ? String(field) : field;
			let number = 0;
			if (value !== undefined) {
				if (last[i] === 0 || values[last[i]] !== value) last[i] = values.push(value) - 1;
				number = last[i];
			}
			rows[no * width + i] = number;
		}
	}

	/** Gives back the room that the arrays keep to grow in, once the adds of a build are over. */
	compact(): void {
		const used = this.#size;
		this.#alive = trimmed(this.#alive, used);
		this.#lengths = this.#lengths.map((lengths) => trimmed(lengths, used));
		this.#kept.rows = trimmed(this.#kept.rows, used * this.#options.storeFields.length);
		for (const entry of this.#entries.values())
			for (const list of entry) {
				if (!list) continue;
				list.docs = trimmed(list.docs, list.count);
				list.freqs = trimmed(list.freqs, list.count);
			}
	}

	/** The whole index as it is now, from which `fromImage` makes it again. */
	image(): IndexImage {
		const terms = [...this.#entries.keys()];
		const listed: [number, number, Postings][] = [];
		[...this.#entries.values()].forEach((entry, term) =>
			entry.forEach((list, fieldNo) => list && listed.push([term, fieldNo, list]))
		);
		const total = listed.reduce((sum, [, , list]) => sum + list.count, 0);
		const lists = new Int32Array(listed.length * 4);
		const docs = new Int32Array(total);
		const freqs = new Int32Array(total);
		let start = 0;
		listed.forEach(([term, fieldNo, list], i) => {
			lists[i * 4] = term;
			lists[i * 4 + 1] = fieldNo;
			lists[i * 4 + 2] = list.count;
			lists[i * 4 + 3] = list.live;
			docs.set(list.docs.subarray(0, list.count), start);
			freqs.set(list.freqs.subarray(0, list.count), start);
			start += list.count;
		});
		const used = this.#size;
		return {
			values: this.#kept.values,
			rows: trimmed(this.#kept.rows, used * this.#options.storeFields.length),
			alive: trimmed(this.#alive, used),
			lengths: this.#lengths.map((lengths) => trimmed(lengths, used)),
			terms,
			lists,
			docs,
			freqs
		};
	}

	/**
	 * Hits best first; equal scores keep the order in which the documents were first matched. Each query
	 * term's score is summed apart and then added to the document's, and the sum is multiplied by the
	 * number of distinct query terms that matched it. What a document matched is found again only for
	 * the hits that are read: a common word matches tens of thousands of documents, and a screen shows
	 * a few of them.
	 */
	search(query: string, options: QueryOptions): Ranking<Hit> {
		const queryTerms = termsOf(query);
		const walked: Walked = { derivedTerms: [], derivedSources: [], derived: [], fields: [], postings: [] };
		if (queryTerms.length === 0 || this.#count === 0)
			return new Ranking(this.#rankingOf(new Int32Array(0), new Float64Array(0), walked));
		this.#prepareScratch(this.#size);
		const searchRound = this.#searches.next(this.#size);
		this.#touchedCount = 0;

		queryTerms.forEach((term, queryNo) => {
			// A repeated query term adds its score again but matches nothing new.
			const repeated = queryTerms.indexOf(term) < queryNo;
			this.#termTouchedCount = 0;
			const termRound = this.#queryTerms.next(this.#size);
			for (const [derived, entry, weight] of this.#derivedTerms(term, options)) {
				walked.derivedTerms.push(derived);
				walked.derivedSources.push(term);
				const derivedNo = walked.derivedTerms.length - 1;
				entry.forEach((postings, fieldNo) => {
					if (!postings || postings.live === 0) return;
					this.#score(postings, fieldNo, weight, queryNo === 0, searchRound, termRound);
					if (repeated) return;
					walked.derived.push(derivedNo);
					walked.fields.push(fieldNo);
					walked.postings.push(postings);
				});
			}
			// The first query term's scores went straight into the documents' own.
			if (queryNo === 0) return;
			const total = this.#total;
			const termScore = this.#termScore;
			const matched = this.#matched;
			const termTouched = this.#termTouched;
			const termTouchedCount = this.#termTouchedCount;
			for (let i = 0; i < termTouchedCount; i++) {
				const doc = termTouched[i];
				total[doc] += termScore[doc];
				if (!repeated) matched[doc] += 1;
			}
		});

		const total = this.#total;
		const matched = this.#matched;
		const docs = this.#touched.slice(0, this.#touchedCount);
		const scores = new Float64Array(docs.length);
		for (let i = 0; i < docs.length; i++) scores[i] = total[docs[i]] * matched[docs[i]];
		return new Ranking(this.#rankingOf(docs, scores, walked));
	}

	#rankingOf(docs: Int32Array, scores: Float64Array, walked: Walked): RankingParts<Hit> {
		const { fields, storeFields, toHit } = this.#options;
		const groupings = this.#groupings;
		return {
			docs,
			scores,
			walked,
			kept: this.#kept,
			fields,
			storeFields,
			idPlace: this.#idPlace,
			toHit,
			groupings
		};
	}

	/** The postings of a field's distinct terms in `text`, each with its count there. */
	#fieldTerms(text: string, fieldNo: number): FieldTerms {
		const counts = new Map<string, number>();
		for (const term of termsOf(text)) counts.set(term, (counts.get(term) ?? 0) + 1);
		const terms: FieldTerms = { text, postings: [], freqs: [] };
		for (const [term, freq] of counts) {
			let entry = this.#entries.get(term);
			if (!entry) {
				entry = [];
				this.#entries.set(term, entry);
				this.#terms.set(term, entry);
			}
			terms.postings.push(
				(entry[fieldNo] ??= { docs: new Int32Array(0), freqs: new Int32Array(0), count: 0, live: 0 })
			);
			terms.freqs.push(freq);
		}
		return terms;
	}

	#discard(no: number): void {
		this.#alive[no] = 0;
		this.#count -= 1;
		this.#fieldPlaces.forEach((place, fieldNo) => {
			this.#totalLengths[fieldNo] -= this.#lengths[fieldNo][no];
			const text = textOf(this.#value(no, place));
			for (const postings of this.#fieldTerms(text, fieldNo).postings) postings.live -= 1;
		});
	}

	#value(no: number, place: number): unknown {
		const { values, rows } = this.#kept;
		return values[rows[no * this.#options.storeFields.length + place]];
	}

	#numbersById(): Map<string, number> {
		const byId = new Map<string, number>();
		for (let no = 0; no < this.#size; no++)
			if (this.#alive[no]) byId.set(this.#value(no, this.#idPlace) as string, no);
		return byId;
	}

	/** The index terms a query term finds, with their weights: itself, then by prefix, then by edits. */
	*#derivedTerms(term: string, options: QueryOptions): Generator<[string, TermEntry, number]> {
		const exact = this.#entries.get(term);
		if (exact) yield [term, exact, 1];
		const byPrefix = new Set<string>();
		if (options.prefix) {
			for (const [longer, entry] of this.#terms.atPrefix(term)) {
				if (longer === term) continue;
				byPrefix.add(longer);
				const m = longer.length;
				yield [longer, entry, (prefixWeight * m) / (m + 0.3 * (m - term.length))];
			}
		}
		const fuzzy = options.fuzzy;
		if (!fuzzy) return;
		const maxDistance = fuzzy < 1 ? Math.min(maxFuzzy, Math.round(term.length * fuzzy)) : fuzzy;
		if (!maxDistance) return;
		for (const [near, [entry, distance]] of this.#terms.fuzzyGet(term, maxDistance)) {
			if (distance === 0 || byPrefix.has(near)) continue;
			yield [near, entry, (fuzzyWeight * near.length) / (near.length + distance)];
		}
	}

	/**
	 * Adds one derived term's relevance in one field to every live document that has it there. The first
	 * query term's sums go into the documents' scores at once, which start from nothing: the same sums,
	 * without a second pass over the tens of thousands of documents that a common word matches.
	 */
	#score(
		postings: Postings,
		fieldNo: number,
		weight: number,
		first: boolean,
		searchRound: number,
		termRound: number
	): void {
		const { docs, freqs, count, live: n } = postings;
		const N = this.#count;
		const idf = Math.log(1 + (N - n + 0.5) / (n + 0.5));
		const average = this.#totalLengths[fieldNo] / N;
		const lengths = this.#lengths[fieldNo];
		const alive = this.#alive;
		const searchMarks = this.#searches.marks;
		const termMarks = this.#queryTerms.marks;
		const termScore = this.#termScore;
		const total = this.#total;
		const matched = this.#matched;
		const touched = this.#touched;
		const termTouched = this.#termTouched;
		let touchedCount = this.#touchedCount;
		let termTouchedCount = this.#termTouchedCount;
		const relevance = (freq: number, length: number) =>
			weight * (idf * (d + (freq * (k + 1)) / (freq + k * (1 - b + (b * length) / average))));
		if (first) {
			for (let i = 0; i < count; i++) {
				const doc = docs[i];
				if (!alive[doc]) continue;
				const score = relevance(freqs[i], lengths[doc]);
				if (termMarks[doc] !== termRound) {
					termMarks[doc] = termRound;
					searchMarks[doc] = searchRound;
					total[doc] = score;
					matched[doc] = 1;
					touched[touchedCount++] = doc;
				} else total[doc] += score;
			}
			this.#touchedCount = touchedCount;
			return;
		}
		for (let i = 0; i < count; i++) {
			const doc = docs[i];
			if (!alive[doc]) continue;
			const score = relevance(freqs[i], lengths[doc]);
			if (termMarks[doc] !== termRound) {
				termMarks[doc] = termRound;
				termScore[doc] = score;
				termTouched[termTouchedCount++] = doc;
				if (searchMarks[doc] !== searchRound) {
					searchMarks[doc] = searchRound;
					total[doc] = 0;
					matched[doc] = 0;
					touched[touchedCount++] = doc;
				}
			} else termScore[doc] += score;
		}
		this.#touchedCount = touchedCount;
		this.#termTouchedCount = termTouchedCount;
	}

	#prepareScratch(size: number): void {
		this.#total = sized(this.#total, size, (n) => new Float64Array(n));
		this.#termScore = sized(this.#termScore, size, (n) => new Float64Array(n));
		this.#matched = sized(this.#matched, size, (n) => new Int32Array(n));
		this.#touched = sized(this.#touched, size, (n) => new Int32Array(n));
		this.#termTouched = sized(this.#termTouched, size, (n) => new Int32Array(n));
	}
}
