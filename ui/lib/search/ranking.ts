// The hits of one search, best first, built only as they are read. A common word matches tens of
// thousands of tracks and a screen shows twenty: scoring them all is needed, but ranking them among
// themselves, finding what each matched and building its hit only for those shown.
import { rankByScore } from './rank';

/** What a search found of one document: the search's half of a hit. */
export interface Scored {
	id: string;
	score: number;
	/** The index terms that matched, in the order they were found. */
	terms: string[];
	/** The query terms that found something. */
	queryTerms: string[];
	/** Each matched index term with the fields it was found in. */
	match: Record<string, string[]>;
}

/** What a document matched; shared between the hits of documents that matched alike. */
export type Found = Pick<Scored, 'terms' | 'queryTerms' | 'match'>;

/**
 * The kept fields of every document as numbers of values: document `no` has, in the i-th of `width` kept
 * fields, the value `values[rows[no * width + i]]`. Value 0 is undefined, for a field the document has
 * not. A hundred thousand documents are then one array of numbers, not a hundred thousand objects; a
 * document's numbers lie side by side, as its values mostly do, so a hit reads them from few places.
 */
export interface Kept {
	values: unknown[];
	rows: Int32Array<ArrayBuffer>;
}

/** Builds the hit of document `no` from its id, its score, what it matched and its kept fields. */
export type ToHit<Hit> = (id: string, score: number, found: Found, kept: Kept, no: number) => Hit;

/**
 * The postings lists a search walked for matches, in the order it walked them, each with the index term
 * it was walked for and the field: the order in which a document's matches were met.
 */
export interface Walked {
	/** The index terms that the query terms found, each with the query term that found it. */
	derivedTerms: string[];
	derivedSources: string[];
	/** Per list walked: its index term's place in `derivedTerms`, its field and its documents, ascending. */
	derived: number[];
	fields: number[];
	postings: { docs: Int32Array; count: number }[];
}

/**
 * A test of the hits by one of their kept fields, in two steps: the group of a field's value (an album's
 * library), which holds for the index's life and is asked once per kept value, whatever the search; and
 * whether a group's hits are kept, asked once per group in each search read.
 */
export interface Where<Group = unknown> {
	field: string;
	groupOf: (value: unknown) => Group;
	keep: (group: Group) => boolean;
}

/** The groups of the kept values, as `groupOf` gave them: per value a group's number, 0 until asked. */
export interface Grouping {
	numbers: Int32Array;
	groups: unknown[];
	byGroup: Map<unknown, number>;
}

export interface RankingParts<Hit> {
	/** The matched documents' numbers, in the order they were first matched, and their scores. */
	docs: Int32Array;
	scores: Float64Array;
	walked: Walked;
	kept: Kept;
	/** The searched fields, by number, and the kept ones. */
	fields: readonly string[];
	storeFields: readonly string[];
	idPlace: number;
	toHit: ToHit<Hit>;
	/** The index's groupings, by their `groupOf`: they last as long as the index. */
	groupings: WeakMap<Where['groupOf'], Grouping>;
}

function grownAnswers(answers: Uint8Array, size: number): Uint8Array {
	const grown = new Uint8Array(size * 2);
	grown.set(answers);
	return grown;
}

/** Whether the match at `a` ranks below the one at `b`. */
function worse(a: number, b: number, scores: Float64Array): boolean {
	return scores[a] < scores[b] || (scores[a] === scores[b] && a > b);
}

/** Moves the heap's entry at `at` up to its place: the worst on top. */
function siftUp(heap: Int32Array, at: number, scores: Float64Array): void {
	while (at > 0) {
		const parent = (at - 1) >> 1;
		if (!worse(heap[at], heap[parent], scores)) return;
		[heap[at], heap[parent]] = [heap[parent], heap[at]];
		at = parent;
	}
}

/** Moves the heap's top down to its place among the first `size` entries. */
function siftDown(heap: Int32Array, size: number, scores: Float64Array): void {
	for (let at = 0; ;) {
		const left = 2 * at + 1;
		if (left >= size) return;
		const right = left + 1;
		const child = right < size && worse(heap[right], heap[left], scores) ? right : left;
		if (!worse(heap[child], heap[at], scores)) return;
		[heap[at], heap[child]] = [heap[child], heap[at]];
		at = child;
	}
}

/** Below this many documents per wanted one, a list is read through; above it, searched by halves. */
const scanRatio = 16;

/** The first place at or after `from` in the list's first `count` documents that is not below `doc`. */
function lowerBound(docs: Int32Array, count: number, from: number, doc: number): number {
	let low = from;
	let high = count;
	while (low < high) {
		const middle = (low + high) >> 1;
		if (docs[middle] < doc) low = middle + 1;
		else high = middle;
	}
	return low;
}

/**
 * Hits best first, equal scores in the order they were first matched. Only the hits read are ranked
 * among themselves and built: the rest are only counted.
 */
export class Ranking<Hit> {
	readonly #parts: RankingParts<Hit>;

	constructor(parts: RankingParts<Hit>) {
		this.#parts = parts;
	}

	/** How many documents matched. */
	get length(): number {
		return this.#parts.docs.length;
	}

	/** Every hit, best first. */
	hits(): Hit[] {
		return this.#build(rankByScore(this.#parts.scores));
	}

	/** The best `count` hits, best first, of those that `where` keeps (of all without it), and how many it keeps. */
	best<Group>(count: number, where?: Where<Group>): { hits: Hit[]; kept: number } {
		const { docs, scores, kept, storeFields } = this.#parts;
		const place = where ? storeFields.indexOf(where.field) : -1;
		if (where && place < 0) throw new Error(`Not a kept field: ${where.field}`);
		const { values, rows } = kept;
		const width = storeFields.length;
		const grouping = where && this.#grouping(where.groupOf, values.length);
		// Per group of this search: 1 when its hits are kept, 2 when not, 0 when not asked yet.
		let answers: Uint8Array = new Uint8Array(grouping ? grouping.groups.length + 1 : 0);
		// The best so far, as a heap whose top is the worst of them: a lower score, or an equal one matched
		// later. A later match must score higher to take its place. One loop with no call per match: this
		// engine runs a loop that calls out for every match several times slower.
		const heap = new Int32Array(Math.max(0, count));
		let size = 0;
		let keptCount = 0;
		for (let at = 0; at < docs.length; at++) {
			if (grouping && where) {
				const value = rows[docs[at] * width + place];
				let group = grouping.numbers[value];
				if (group === 0) group = this.#groupOf(grouping, where, values[value], value);
				if (group >= answers.length) answers = grownAnswers(answers, group + 1);
				let answer = answers[group];
				if (answer === 0) answers[group] = answer = where.keep(grouping.groups[group] as Group) ? 1 : 2;
				if (answer === 2) continue;
			}
			keptCount += 1;
			if (size < count) {
				heap[size] = at;
				siftUp(heap, size++, scores);
			} else if (size > 0 && scores[at] > scores[heap[0]]) {
				heap[0] = at;
				siftDown(heap, size, scores);
			}
		}
		const chosen = Array.from(heap.subarray(0, size)).sort((a, b) => scores[b] - scores[a] || a - b);
		return { hits: this.#build(chosen), kept: keptCount };
	}

	/** The index's grouping by `groupOf`, with room for `size` kept values. */
	#grouping(groupOf: Where['groupOf'], size: number): Grouping {
		const { groupings } = this.#parts;
		let grouping = groupings.get(groupOf);
		if (!grouping)
			groupings.set(
				groupOf,
				(grouping = { numbers: new Int32Array(size), groups: [undefined], byGroup: new Map() })
			);
		if (grouping.numbers.length < size) {
			const numbers = new Int32Array(Math.max(size, grouping.numbers.length * 2));
			numbers.set(grouping.numbers);
			grouping.numbers = numbers;
		}
		return grouping;
	}

	/** Asks the group of kept value `number` and numbers it. */
	#groupOf<Group>(grouping: Grouping, { groupOf }: Where<Group>, value: unknown, number: number): number {
		const group = groupOf(value);
		let groupNumber = grouping.byGroup.get(group);
		if (groupNumber === undefined) {
			groupNumber = grouping.groups.push(group) - 1;
			grouping.byGroup.set(group, groupNumber);
		}
		grouping.numbers[number] = groupNumber;
		return groupNumber;
	}

	/** The hits of the matches at `places` (in match order), in the order given. */
	#build(places: ArrayLike<number>): Hit[] {
		const { docs, scores, kept, storeFields, idPlace, toHit } = this.#parts;
		const found = this.#found(Array.from(places, (at) => docs[at]));
		const { values, rows } = kept;
		const width = storeFields.length;
		return Array.from(places, (at) => {
			const doc = docs[at];
			return toHit(values[rows[doc * width + idPlace]] as string, scores[at], found.get(doc)!, kept, doc);
		});
	}

	/**
	 * What each of `docs` matched, found again in the lists the search walked. Most documents match in one
	 * of a few ways, so what they matched is built once per way and shared, frozen, between their hits.
	 */
	#found(docs: number[]): Map<number, Found> {
		const { derived, fields, postings } = this.#parts.walked;
		const fieldCount = this.#parts.fields.length;
		const sorted = Int32Array.from(new Set(docs)).sort();
		// Per wanted document, in `sorted` order: the lists it is in, as term and field in one number.
		const matches: number[][] = Array.from(sorted, () => []);
		for (let list = 0; list < postings.length; list++) {
			const { docs: listed, count } = postings[list];
			const code = derived[list] * fieldCount + fields[list];
			if (count < sorted.length * scanRatio) {
				for (let i = 0, j = 0; i < count && j < sorted.length;) {
					if (listed[i] < sorted[j]) i++;
					else if (listed[i] > sorted[j]) j++;
					else {
						matches[j].push(code);
						i++;
						j++;
					}
				}
			} else {
				for (let j = 0, at = 0; j < sorted.length && at < count; j++) {
					at = lowerBound(listed, count, at, sorted[j]);
					if (at < count && listed[at] === sorted[j]) matches[j].push(code);
				}
			}
		}
		const ways = new Map<string, Found>();
		const found = new Map<number, Found>();
		sorted.forEach((doc, j) => {
			const key = matches[j].join();
			let way = ways.get(key);
			if (!way) ways.set(key, (way = this.#way(matches[j])));
			found.set(doc, way);
		});
		return found;
	}

	#way(codes: number[]): Found {
		const { walked, fields } = this.#parts;
		const match: Record<string, string[]> = {};
		const sources: string[] = [];
		for (const code of codes) {
			const derived = Math.floor(code / fields.length);
			const term = walked.derivedTerms[derived];
			const field = fields[code % fields.length];
			const places = match[term];
			if (!places) match[term] = [field];
			else if (!places.includes(field)) places.push(field);
			const source = walked.derivedSources[derived];
			if (!sources.includes(source)) sources.push(source);
		}
		for (const places of Object.values(match)) Object.freeze(places);
		return {
			terms: Object.freeze(Object.keys(match)) as string[],
			queryTerms: Object.freeze(sources) as string[],
			match: Object.freeze(match)
		};
	}
}
