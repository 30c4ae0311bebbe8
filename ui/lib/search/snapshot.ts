// The track index as the last build left it, kept in a file: a start can then answer searches before it
// has read every track again, and takes the index up as it was instead of building it. A snapshot counts
// only for the same enabled libraries and the same numbers of albums and tracks; the start still reads
// the tracks afterwards and replaces the index where they differ, so changes that kept those numbers are
// caught up a few seconds later.
import { countAllRecords } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import { readFile, writeFile } from '$lib/platform/native/fs';
import { appLocalDataDir, join } from '$lib/platform/native/path';
import type { IndexImage } from './engine';
import { documentFields, searchDocument, type SearchDocument } from './fuzzy-search';

const SNAPSHOT_FILE = 'search-index.bin';
const FORMAT = 3;

export interface SnapshotStamp {
	format: number;
	libraries: string[];
	albums: number;
	tracks: number;
}

/**
 * The texts of the file, with the counts that place its arrays. Each distinct stored value is kept once,
 * in `values`; a document is one number per stored field, in `documentFields` order: the index of its
 * value, or -1 for none. An album's texts and ids are then written once, not once per track.
 */
interface Header {
	stamp: SnapshotStamp;
	documents: number;
	searchedFields: number;
	lists: number;
	postings: number;
	values: unknown[];
	terms: string[];
}

// The file: the header's length in bytes (4, little-endian), the header as JSON, zeros up to a multiple of
// four bytes, then the arrays of numbers in the engine's own byte order, each right after the one before:
// the documents' value numbers, the searched fields' lengths (field after field), the postings lists, their
// documents, their counts, and last the documents' live marks, one byte each. The arrays are read where
// they lie in the file's buffer, without a copy.

function valueNumbers(documents: SearchDocument[]): { values: unknown[]; numbers: Int32Array<ArrayBuffer> } {
	const values: unknown[] = [];
	const byKey = new Map<string, number>();
	const numbers = new Int32Array(documents.length * documentFields.length);
	let at = 0;
	for (const document of documents)
		for (const field of documentFields) {
			const value = document[field];
			let number = -1;
			if (value !== undefined) {
				const key = typeof value === 'string' ? `s${value}` : `j${JSON.stringify(value)}`;
				number = byKey.get(key) ?? -1;
				if (number < 0) byKey.set(key, (number = values.push(value) - 1));
			}
			numbers[at++] = number;
		}
	return { values, numbers };
}

function encode(stamp: SnapshotStamp, image: IndexImage<SearchDocument>): Uint8Array<ArrayBuffer> {
	const { values, numbers } = valueNumbers(image.stored);
	const header: Header = {
		stamp,
		documents: image.ids.length,
		searchedFields: image.lengths.length,
		lists: image.lists.length / 4,
		postings: image.docs.length,
		values,
		terms: image.terms
	};
	const text = new TextEncoder().encode(JSON.stringify(header));
	const arrays = [numbers, ...image.lengths, image.lists, image.docs, image.freqs, image.alive];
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

/** The image a snapshot holds; its stored documents made as `searchDocument` makes them. */
function decode(header: Header, bytes: Uint8Array<ArrayBuffer>, start: number): IndexImage<SearchDocument> {
	const { documents, values } = header;
	let at = bytes.byteOffset + start;
	const next = <T extends Int32Array<ArrayBuffer> | Uint8Array<ArrayBuffer>>(
		make: { new (buffer: ArrayBuffer, offset: number, length: number): T; BYTES_PER_ELEMENT: number },
		length: number
	) => {
		const array = new make(bytes.buffer, at, length);
		at += length * make.BYTES_PER_ELEMENT;
		return array;
	};
	const numbers = next(Int32Array, documents * documentFields.length);
	const lengths = Array.from({ length: header.searchedFields }, () => next(Int32Array, documents));
	const lists = next(Int32Array, header.lists * 4);
	const docs = next(Int32Array, header.postings);
	const freqs = next(Int32Array, header.postings);
	const alive = next(Uint8Array, documents);
	if (at !== bytes.byteOffset + bytes.length) throw new Error('The search snapshot is cut short or too long');

	const stored: SearchDocument[] = [];
	const ids: string[] = [];
	const row: Record<string, unknown> = {};
	for (let no = 0, from = 0; no < documents; no++) {
		for (const field of documentFields) {
			const number = numbers[from++];
			row[field] = number < 0 ? undefined : values[number];
		}
		const document = searchDocument(row as SearchDocument);
		stored.push(document);
		ids.push(String(document.trackId));
	}
	return { ids, stored, alive, lengths, terms: header.terms, lists, docs, freqs };
}

/** Taken before the tracks are read: a write in between makes the stamp older than the data, never newer. */
export async function snapshotStamp(): Promise<SnapshotStamp> {
	const { albums, tracks } = await countAllRecords();
	return { format: FORMAT, libraries: enabledLibraryIds().toSorted(), albums, tracks };
}

const snapshotPath = async () => join(await appLocalDataDir(), SNAPSHOT_FILE);

export async function saveSnapshot(stamp: SnapshotStamp, image: IndexImage<SearchDocument>): Promise<void> {
	await writeFile(await snapshotPath(), encode(stamp, image));
}

/**
 * The index image of a snapshot taken under the same stamp; none when there is no such snapshot. The file
 * is read while the stamp is still being taken: counting a large library takes as long as the read.
 */
export async function loadSnapshot(
	stamp: Promise<SnapshotStamp>
): Promise<IndexImage<SearchDocument> | undefined> {
	const [read, current] = await Promise.all([snapshotPath().then(readFile), stamp]);
	// The arrays are read in place, which needs them at multiples of four bytes in the buffer.
	const bytes = read.byteOffset % 4 === 0 ? read : read.slice();
	const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true);
	const header: Header = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)));
	if (JSON.stringify(header.stamp) !== JSON.stringify(current)) return undefined;
	return decode(header, bytes as Uint8Array<ArrayBuffer>, Math.ceil((4 + length) / 4) * 4);
}
