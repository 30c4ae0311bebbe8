// The track index's documents as the last build from the database left them, kept in a file: a start
// can then answer searches before it has read every track again. A snapshot counts only for the same
// enabled libraries and the same numbers of albums and tracks; the start still rebuilds from the
// database afterwards, so changes that kept those numbers are caught up a few seconds later.
import { countAllRecords } from '$lib/db/albums';
import { enabledLibraryIds } from '$lib/db/library-registry.svelte';
import { readFile, writeFile } from '$lib/platform/native/fs';
import { appLocalDataDir, join } from '$lib/platform/native/path';
import type { SearchDocument } from './fuzzy-search';

const SNAPSHOT_FILE = 'search-index.json';
const FORMAT = 1;

export interface SnapshotStamp {
	format: number;
	libraries: string[];
	albums: number;
	tracks: number;
}

interface Snapshot {
	stamp: SnapshotStamp;
	documents: SearchDocument[];
}

/** Taken before the tracks are read: a write in between makes the stamp older than the data, never newer. */
export async function snapshotStamp(): Promise<SnapshotStamp> {
	const { albums, tracks } = await countAllRecords();
	return { format: FORMAT, libraries: enabledLibraryIds().toSorted(), albums, tracks };
}

const snapshotPath = async () => join(await appLocalDataDir(), SNAPSHOT_FILE);

export async function saveSnapshot(stamp: SnapshotStamp, documents: SearchDocument[]): Promise<void> {
	const snapshot: Snapshot = { stamp, documents };
	await writeFile(await snapshotPath(), new TextEncoder().encode(JSON.stringify(snapshot)));
}

/**
 * The documents of a snapshot taken under the same stamp; none when there is no such snapshot. The file
 * is read while the stamp is still being taken: counting a large library takes as long as the read.
 */
export async function loadSnapshot(stamp: Promise<SnapshotStamp>): Promise<SearchDocument[] | undefined> {
	const [bytes, current] = await Promise.all([snapshotPath().then(readFile), stamp]);
	const snapshot: Snapshot = JSON.parse(new TextDecoder().decode(bytes));
	return JSON.stringify(snapshot.stamp) === JSON.stringify(current) ? snapshot.documents : undefined;
}
