// Bulk puts of rows that come in groups, one group per album: one request list for the whole batch, each
// row the database refuses handed back to the group it came from.
import { Dexie, type Table } from 'dexie';
import { sameRow } from './same-row';

export interface WriteFailure<T> {
	item: T;
	message: string;
}

interface RowFailure {
	position: number;
	message: string;
}

/** Puts the rows and returns the positions the database refused, instead of failing the whole write. */
async function putRows<T>(table: Table<T, string>, rows: T[]): Promise<RowFailure[]> {
	try {
		await table.bulkPut(rows);
		return [];
	} catch (error) {
		if (error instanceof Dexie.BulkError) {
			return Object.entries(error.failuresByPos).map(([position, failure]) => ({
				position: Number(position),
				message: failure.message
			}));
		}
		// A row without a valid key is refused before anything is written and fails the whole call:
		// find the refused rows one by one so the others are still stored.
		if (!(error instanceof Dexie.DataError)) throw error;
		const failures: RowFailure[] = [];
		for (const [position, row] of rows.entries()) {
			try {
				await table.put(row);
			} catch (rowError) {
				failures.push({ position, message: (rowError as Error).message });
			}
		}
		return failures;
	}
}

interface Copies<T> {
	row: T;
	last: number;
}

/**
 * Each set of alike rows once, at the place of its last copy, and for every row the place of the one put for
 * it. Putting them leaves the table as putting every row in turn would: a key's last row still comes last.
 */
function putOnce<T extends object>(rows: T[], keyOf: (row: T) => unknown): { once: T[]; putAs: number[] } {
	const byKey = new Map<unknown, Copies<T>[]>();
	const copiesOf = rows.map((row, position) => {
		const key = keyOf(row);
		const known = byKey.get(key) ?? [];
		let copies = known.find((entry) => sameRow(entry.row, row));
		if (!copies) {
			copies = { row, last: position };
			byKey.set(key, [...known, copies]);
		}
		copies.last = position;
		return copies;
	});
	const once = [...new Set(copiesOf)].sort((a, b) => a.last - b.last);
	const placeOf = new Map(once.map((copies, place) => [copies, place]));
	return { once: once.map((copies) => copies.row), putAs: copiesOf.map((copies) => placeOf.get(copies)!) };
}

/**
 * One bulk put for the rows of every group, its refusals handed back to the group each row came from. Given
 * `keyOf`, rows alike that several groups carry are put once, and a refusal of one goes to every group
 * that carried it, as putting each copy would have been refused.
 */
export async function putGroups<T extends object>(
	table: Table<T, string>,
	groups: T[][],
	keyOf?: (row: T) => unknown
): Promise<WriteFailure<T>[][]> {
	const rows = groups.flat();
	const owners = groups.flatMap((group, owner) => group.map(() => owner));
	const { once, putAs } = keyOf ? putOnce(rows, keyOf) : { once: rows, putAs: rows.map((_, i) => i) };
	const refused = new Map((await putRows(table, once)).map(({ position, message }) => [position, message]));
	const failures = groups.map((): WriteFailure<T>[] => []);
	for (const [position, row] of rows.entries()) {
		const message = refused.get(putAs[position]);
		if (message !== undefined) failures[owners[position]].push({ item: row, message });
	}
	return failures;
}
