// The paged reads of the tracks table: every track once, in key order or last key first, at any page size.
import 'fake-indexeddb/auto';
import { beforeEach, expect, it } from 'vitest';
import { db } from './database';
import { track } from './test-rows';
import { listTrackPages, listTrackPagesLatestFirst } from './tracks';
import { clearAllTables } from './whole';

beforeEach(async () => {
	await clearAllTables();
	await db.tracks.bulkPut(['t05', 't01', 't10', 't03', 't02', 't07'].map((id) => track(id, 'a1')));
});

const keys = ['t01', 't02', 't03', 't05', 't07', 't10'];

it.each([1, 2, 4, 6, 7])('pages of %i give every track in key order', async (size) => {
	const pages: string[][] = [];
	for await (const page of listTrackPages(size)) pages.push(page.map((row) => row.trackId));
	expect(pages.flat()).toEqual(keys);
	expect(pages.every((page) => page.length <= size)).toBe(true);
	expect(pages.length).toBe(Math.ceil(6 / size));
});

it.each([1, 2, 4, 6, 7])('pages of %i give every track last key first', async (size) => {
	const pages: string[][] = [];
	for await (const page of listTrackPagesLatestFirst(size)) pages.push(page.map((row) => row.trackId));
	expect(pages.flat()).toEqual(keys.toReversed());
	expect(pages.every((page) => page.length <= size)).toBe(true);
	expect(pages.length).toBe(Math.ceil(6 / size));
});

it('gives a track written during a read last key first in one page or none', async () => {
	const pages: string[][] = [];
	for await (const page of listTrackPagesLatestFirst(2)) {
		pages.push(page.map((row) => row.trackId));
		if (pages.length === 1) await db.tracks.bulkPut([track('t00', 'a1'), track('t99', 'a1')]);
	}
	// t99 lies in the first page's range, already read; t00 in the last one's, read after the write.
	expect(pages).toEqual([
		['t10', 't07'],
		['t05', 't03'],
		['t02', 't01', 't00']
	]);
});

it.each([
	['in key order', listTrackPages],
	['last key first', listTrackPagesLatestFirst]
])('gives no page for an empty table %s', async (_, pages) => {
	await db.tracks.clear();
	const given = [];
	for await (const page of pages(3)) given.push(page);
	expect(given).toEqual([]);
});
