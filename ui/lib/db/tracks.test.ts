// The whole and the paged reads of the tracks table: every track once, last key first for the whole read
// and in key order for the pages, at any page size.
import 'fake-indexeddb/auto';
import { beforeEach, expect, it } from 'vitest';
import { db } from './database';
import { track } from './test-rows';
import { listTrackPages, listTracks } from './tracks';
import { clearAllTables } from './whole';

beforeEach(async () => {
	await clearAllTables();
	await db.tracks.bulkPut(['t05', 't01', 't10', 't03', 't02', 't07'].map((id) => track(id, 'a1')));
});

const keys = ['t01', 't02', 't03', 't05', 't07', 't10'];

it('reads the whole table last key first', async () => {
	expect((await listTracks()).map((row) => row.trackId)).toEqual(keys.toReversed());
});

it.each([1, 2, 4, 6, 7])('pages of %i give every track in key order', async (size) => {
	const pages: string[][] = [];
	for await (const page of listTrackPages(size)) pages.push(page.map((row) => row.trackId));
	expect(pages.flat()).toEqual(keys);
	expect(pages.every((page) => page.length <= size)).toBe(true);
	expect(pages.length).toBe(Math.ceil(6 / size));
});

it('gives no page for an empty table', async () => {
	await db.tracks.clear();
	const pages = [];
	for await (const page of listTrackPages(3)) pages.push(page);
	expect(pages).toEqual([]);
});
