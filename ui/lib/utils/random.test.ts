// Random picks.
import { describe, expect, it } from 'vitest';
import { randomSample } from './random';

describe('randomSample', () => {
	it.each([
		[[], 6, []],
		[['a', 'b', 'c'], 6, ['a', 'b', 'c']],
		[['a', 'b', 'c'], 3, ['a', 'b', 'c']]
	])('of %j with n %i is %j in order', (items, n, sample) => {
		expect(randomSample(items, n)).toEqual(sample);
	});

	it('picks n distinct items of a longer list', () => {
		const items = Array.from({ length: 50 }, (_, i) => i);
		const sample = randomSample(items);
		expect(sample).toHaveLength(6);
		expect(new Set(sample).size).toBe(6);
		expect(sample.every((i) => items.includes(i))).toBe(true);
	});
});
