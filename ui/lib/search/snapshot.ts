// The track index's documents as the last build from the database left them, kept in a file: a start
// can then answer searches before it has read every track again. A snapshot counts only for the same
// enabled libraries and the same numbers of albums and tracks; the start still reads the tracks
// afterwards and replaces the index where they differ, so changes that kept those numbers are caught
// up a few seconds later.
import { countAllRecords } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import { readFile, writeFile } from '$lib/platform/native/fs';
import { appLocalDataDir, join } from '$lib/platform/native/path';
import type { SearchDocument } from './fuzzy-search';

const SNAPSHOT_FILE = 'search-index.json';
const FORMAT = 2;

export interface SnapshotStamp {
	format: number;
	libraries: string[];
	albums: number;
	tracks: number;
}

/**
 * Each distinct field value is kept once, in `values`; a document is one number per field, in `fields`
 * order, all documents one after another in `documents`: the index of its value, or -1 for none. An
 * album's texts and ids are then written once, not once per track, and a start parses a few hundred
 * thousand strings and numbers instead of a hundred thousand objects.
 */
interface Snapshot {
	stamp: SnapshotStamp;
	values: unknown[];
	documents: number[];
}

const fields = [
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

function encode(stamp: SnapshotStamp, documents: SearchDocument[]): Snapshot {
	const values: unknown[] = [];
	const numbers = new Map<string, number>();
	const numberOf = (value: unknown) => {
		if (value === undefined) return -1;
		const key = typeof value === 'string' ? `s${value}` : `j${JSON.stringify(value)}`;
		let number = numbers.get(key);
		if (number === undefined) numbers.set(key, (number = values.push(value) - 1));
		return number;
	};
	const numbered: number[] = [];
	for (const document of documents) for (const field of fields) numbered.push(numberOf(document[field]));
	return { stamp, values, documents: numbered };
}

function decode({ values, documents }: Snapshot): SearchDocument[] {
	const decoded: SearchDocument[] = [];
	for (let at = 0; at < documents.length; at += fields.length) {
		const document: Record<string, unknown> = {};
		fields.forEach((field, i) => {
			const number = documents[at + i];
			if (number >= 0) document[field] = values[number];
		});
		decoded.push(document as SearchDocument);
	}
	return decoded;
}

/** Taken before the tracks are read: a write in between makes the stamp older than the data, never newer. */
export async function snapshotStamp(): Promise<SnapshotStamp> {
	const { albums, tracks } = await countAllRecords();
	return { format: FORMAT, libraries: enabledLibraryIds().toSorted(), albums, tracks };
}

const snapshotPath = async () => join(await appLocalDataDir(), SNAPSHOT_FILE);

export async function saveSnapshot(stamp: SnapshotStamp, documents: SearchDocument[]): Promise<void> {
	const snapshot = encode(stamp, documents);
	await writeFile(await snapshotPath(), new TextEncoder().encode(JSON.stringify(snapshot)));
}

/**
 * The documents of a snapshot taken under the same stamp; none when there is no such snapshot. The file
 * is read while the stamp is still being taken: counting a large library takes as long as the read.
 */
export async function loadSnapshot(stamp: Promise<SnapshotStamp>): Promise<SearchDocument[] | undefined> {
	const [bytes, current] = await Promise.all([snapshotPath().then(readFile), stamp]);
	const snapshot: Snapshot = JSON.parse(new TextDecoder().decode(bytes));
	return JSON.stringify(snapshot.stamp) === JSON.stringify(current) ? decode(snapshot) : undefined;
}
