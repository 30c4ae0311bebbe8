// Random picks.
import { describe, expect, it } from 'vitest';
import { randomSample } from './random';

describe('randomSample', () => {
	it.each([
		[[], 6, []],
		[['a', 'b', 'c'], 6, ['a', 'b', 'c']],
		[['a', 'b', 'c'], 3, ['a', 'b', 'c']]
	])('of %j with n %i is %j in order', async (items, n, sample) => {
		expect(await randomSample(items, n)).toEqual(sample);
	});

	it('picks n distinct items of a longer list', async () => {
		const items = Array.from({ length: 50 }, (_, i) => i);
		const sample = await randomSample(items);
		expect(sample).toHaveLength(6);
		expect(new Set(sample).size).toBe(6);
		expect(sample.every((i) => items.includes(i))).toBe(true);
	});

	const even = async (batch: number[]) => batch.map((i) => i % 2 === 0);

	it('picks only kept items, asking about n at a time and no more than it needs', async () => {
		const items = Array.from({ length: 1000 }, (_, i) => i);
		const asked: number[][] = [];
		const sample = await randomSample(items, 6, (batch) => (asked.push(batch), even(batch)));
		expect(sample).toHaveLength(6);
		expect(new Set(sample).size).toBe(6);
		expect(sample.every((i) => i % 2 === 0)).toBe(true);
		expect(asked.every((batch) => batch.length === 6)).toBe(true);
		// Half of them are kept: a few batches, never the whole pool.
		expect(asked.length).toBeLessThan(items.length / 6);
	});

	it("when fewer than n are kept, gives them all in the items' order", async () => {
		expect(await randomSample([7, 2, 9, 4, 1, 6, 3], 6, even)).toEqual([2, 4, 6]);
	});

	it('gives every kept item its fair chance, as a draw from the kept ones alone would', async () => {
		const items = Array.from({ length: 20 }, (_, i) => i);
		const seen = new Map<number, number>();
		for (let round = 0; round < 2000; round++)
			for (const i of await randomSample(items, 2, even)) seen.set(i, (seen.get(i) ?? 0) + 1);
		expect([...seen.keys()].toSorted((a, b) => a - b)).toEqual(items.filter((i) => i % 2 === 0));
		// Each of the 10 kept items is drawn 2 times in 10: 400 of 2000 rounds, give or take.
		for (const count of seen.values()) expect(count).toBeGreaterThan(250);
	});
});
