// Stored draws of album picks, one row per draw: the newest row of a key is that key's selection.
import { listAlbumsByIds } from '$lib/db/albums';
import { db } from '$lib/db/database';
import type { AlbumRecord, SelectionRecord } from '$lib/db/records';
import { randomSample } from '$lib/utils/random';
import { isStale } from '$lib/utils/time';
import { numberFrom, type Indexed } from './indexed';

export type Selection = Omit<SelectionRecord, 'id'>;

export async function getSelection({ key }: { key: string }): Promise<Selection> {
	// The key index orders a key's rows by id, so the last one is the newest draw.
	const current = await db.selections.where('key').equals(key).last();
	if (!current) return { key, lastUpdate: new Date(0).toISOString(), selectedIds: [] };
	return { key: current.key, lastUpdate: current.lastUpdate, selectedIds: current.selectedIds };
}

export async function saveSelection(selection: Selection): Promise<void> {
	await db.selections.add({ ...selection });
}

export interface PickedSelection {
	albums: Indexed<AlbumRecord>[];
	lastUpdate: string;
}

export async function pickSelection({
	pool,
	playable = async (albumIds) => albumIds.map(() => true),
	maxElapsed = 60,
	setOf = 6,
	key,
	force = false
}: {
	/** The ids of the albums to draw from: read only when a new draw is made. */
	pool: () => Promise<string[]>;
	/** Whether each of some of the pool's albums can be drawn now; asked about a few of them at a time. */
	playable?: (albumIds: string[]) => Promise<boolean[]>;
	maxElapsed?: number;
	setOf?: number;
	key: string;
	force?: boolean;
}): Promise<PickedSelection> {
	const previous = await getSelection({ key });
	if (force || isStale(previous.lastUpdate, maxElapsed)) {
		const drawn = await randomSample(await pool(), setOf, playable);
		// An empty pool (offline with nothing kept, say) leaves the last draw in place.
		if (drawn.length > 0) {
			await saveSelection({ key, lastUpdate: new Date().toISOString(), selectedIds: drawn });
		}
	}
	const current = await getSelection({ key });
	const albums = await listAlbumsByIds(current.selectedIds);
	return { albums: numberFrom(0, albums), lastUpdate: current.lastUpdate };
}
