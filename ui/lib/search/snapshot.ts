// The track index as the last build left it, kept in a file: a start can then answer searches before it
// has read every track again, and takes the index up as it was instead of building it. A snapshot counts
// only for the same enabled libraries and the same numbers of albums and tracks; the start still reads
// the tracks afterwards and replaces the index where they differ, so changes that kept those numbers are
// caught up a few seconds later.
import { countAllRecords } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import { readFile, writeFile } from '$lib/platform/native/fs';
import { appLocalDataDir, join } from '$lib/platform/native/path';
import type { Counts, IndexImage, Kept } from './engine';

const SNAPSHOT_FILE = 'search-index.bin';
const FORMAT = 4;

export interface SnapshotStamp {
	format: number;
	libraries: string[];
	albums: number;
	tracks: number;
}

/**
 * The texts of the file, with the counts that place its arrays. Each distinct kept value is written once,
 * in `values`, whose first entry stands for none; the kept rows give each document's value numbers.
 */
interface Header {
	stamp: SnapshotStamp;
	documents: number;
	keptFields: number;
	/** Bytes per entry, 1 or 4: of each searched field's lengths, and of the postings' counts. */
	widths: { lengths: number[]; freqs: number };
	lists: number;
	postings: number;
	values: unknown[];
	terms: string[];
}

// The file: the header's length in bytes (4, little-endian), the header as JSON, zeros up to a multiple of
// four bytes, then the arrays of numbers in the engine's own byte order, each right after the one before:
// the kept rows, the searched fields' lengths (field after field), the postings lists, their documents,
// their counts, and the documents' live marks, one byte each. The arrays of four bytes an entry come first
// and those of one byte after them, each group in that order, so that every array lies at a multiple of
// its entry's size. The arrays are used where they lie in the file's buffer, without a copy.

/** The kept values with each distinct one once, and the rows numbered after them. */
function distinctValues({ values, rows }: Kept): Kept {
	const distinct: unknown[] = [null];
	// Texts are their own keys and other values are known by their JSON: a key string made for every text
	// cost a large library's snapshot as many new strings as it has titles.
	const byText = new Map<string, number>();
	const byJson = new Map<string, number>();
	const renumbered = new Int32Array(values.length);
	const numberOf = (number: number) => {
		if (number === 0 || renumbered[number] !== 0) return renumbered[number];
		const value = values[number];
		const text = typeof value === 'string';
		const numbers = text ? byText : byJson;
		const key = text ? value : JSON.stringify(value);
		let distinctNumber = numbers.get(key);
		if (distinctNumber === undefined) numbers.set(key, (distinctNumber = distinct.push(value) - 1));
		return (renumbered[number] = distinctNumber);
	};
	return { values: distinct, rows: rows.map(numberOf) };
}

/**
 * The counts one byte each when every one fits in a byte: most are below ten, and the file's size is what
 * a start pays for its fill, about twice over while the bytes are carried into the page.
 */
function narrowed(counts: Counts): Counts {
	if (counts instanceof Uint8Array) return counts;
	for (const count of counts) if (count > 0xff) return counts;
	return new Uint8Array(counts);
}

/** Four-byte arrays first, each group in the order given. */
const fileOrder = (arrays: Counts[]) => arrays.toSorted((a, b) => b.BYTES_PER_ELEMENT - a.BYTES_PER_ELEMENT);

function encode(stamp: SnapshotStamp, image: IndexImage): Uint8Array<ArrayBuffer> {
	const { values, rows } = distinctValues(image);
	const lengths = image.lengths.map(narrowed);
	const freqs = narrowed(image.freqs);
	const header: Header = {
		stamp,
		documents: image.alive.length,
		keptFields: image.alive.length && rows.length / image.alive.length,
		widths: { lengths: lengths.map((array) => array.BYTES_PER_ELEMENT), freqs: freqs.BYTES_PER_ELEMENT },
		lists: image.lists.length / 4,
		postings: image.docs.length,
		values,
		terms: image.terms
	};
	const text = new TextEncoder().encode(JSON.stringify(header));
	const arrays = fileOrder([rows, ...lengths, image.lists, image.docs, freqs, image.alive]);
	const start = Math.ceil((4 + text.length) / 4) * 4;
	const bytes = new Uint8Array(start + arrays.reduce((sum, array) => sum + array.byteLength, 0));
	new DataView(bytes.buffer).setUint32(0, text.length, true);
	bytes.set(text, 4);
	let at = start;
	for (const array of arrays) {
		bytes.set(new Uint8Array(array.buffer, array.byteOffset, array.byteLength), at);
		at += array.byteLength;
	}
	return bytes;
}

function decode(header: Header, bytes: Uint8Array<ArrayBuffer>, start: number): IndexImage {
	const { documents, values, widths } = header;
	let at = bytes.byteOffset + start;
	const next = <T extends Counts>(
		make: { new (buffer: ArrayBuffer, offset: number, length: number): T; BYTES_PER_ELEMENT: number },
		length: number
	) => {
		const array = new make(bytes.buffer, at, length);
		at += length * make.BYTES_PER_ELEMENT;
		return array;
	};
	// Counts of four-byte entries are read among the other four-byte arrays, those of one byte after them.
	const ifWide = (width: number, length: number) => (width === 4 ? next(Int32Array, length) : undefined);
	const orNarrow = (array: Counts | undefined, length: number) => array ?? next(Uint8Array, length);
	const rows = next(Int32Array, documents * header.keptFields);
	const wideLengths = widths.lengths.map((width) => ifWide(width, documents));
	const lists = next(Int32Array, header.lists * 4);
	const docs = next(Int32Array, header.postings);
	const wideFreqs = ifWide(widths.freqs, header.postings);
	const lengths = wideLengths.map((array) => orNarrow(array, documents));
	const freqs = orNarrow(wideFreqs, header.postings);
	const alive = next(Uint8Array, documents);
	if (at !== bytes.byteOffset + bytes.length) throw new Error('The search snapshot is cut short or too long');
	// JSON has no undefined: the entry for none is written as null.
	values[0] = undefined;
	return { values, rows, alive, lengths, terms: header.terms, lists, docs, freqs };
}

/** Taken before the tracks are read: a write in between makes the stamp older than the data, never newer. */
export async function snapshotStamp(): Promise<SnapshotStamp> {
	const { albums, tracks } = await countAllRecords();
	return { format: FORMAT, libraries: enabledLibraryIds().toSorted(), albums, tracks };
}

const snapshotPath = async () => join(await appLocalDataDir(), SNAPSHOT_FILE);

export async function saveSnapshot(stamp: SnapshotStamp, image: IndexImage): Promise<void> {
	await writeFile(await snapshotPath(), encode(stamp, image));
}

/**
 * The index image of a snapshot taken under the same stamp; none when there is no such snapshot. The file
 * is read while the stamp is still being taken: counting a large library takes as long as the read.
 */
export async function loadSnapshot(stamp: Promise<SnapshotStamp>): Promise<IndexImage | undefined> {
	const [read, current] = await Promise.all([snapshotPath().then(readFile), stamp]);
	// The arrays are read in place, which needs them at multiples of four bytes in the buffer.
	const bytes = read.byteOffset % 4 === 0 ? read : read.slice();
	const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true);
	const header: Header = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)));
	if (JSON.stringify(header.stamp) !== JSON.stringify(current)) return undefined;
	return decode(header, bytes as Uint8Array<ArrayBuffer>, Math.ceil((4 + length) / 4) * 4);
}
