// Reads a whole table a page at a time, in key order: the reader holds one page of records, never the
// whole table, and each page is one bulk read of a key range.
import type { Table } from 'dexie';

export async function* keyPages<Row>(
	table: Table<Row, string>,
	size: number,
	keyOf: (row: Row) => string
): AsyncGenerator<Row[]> {
	let last: string | undefined;
	for (;;) {
		const later = last === undefined ? table.toCollection() : table.where(':id').above(last);
		const page = await later.limit(size).toArray();
		if (page.length > 0) yield page;
		if (page.length < size) return;
		last = keyOf(page[page.length - 1]);
	}
}
