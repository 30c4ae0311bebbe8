import { describe, expect, it } from 'vitest';
import { rankByScore } from './rank';

// Stable descending order by a plain comparison sort, to hold the radix sort against.
const expected = (scores: number[]) => scores.map((_, i) => i).sort((a, b) => scores[b] - scores[a] || a - b);

describe('rankByScore', () => {
	it.each([
		['nothing', []],
		['one score', [3.5]],
		['equal scores keep their order', [2, 2, 2, 2]],
		['zero among others', [0, 1e-300, 0, 7]],
		['scores that differ in the last bit only', [1, 1 + Number.EPSILON, 1, 1 + 2 * Number.EPSILON]],
		['far apart', [1e-12, 1e12, 42, 0.5, 1e12, 3]]
	])('%s', (_, scores) => {
		expect([...rankByScore(Float64Array.from(scores))]).toEqual(expected(scores));
	});

	it('orders a large list of repeated scores as a stable sort does', () => {
		let seed = 1;
		const scores = Array.from({ length: 5000 }, () => {
			seed = (seed * 48271) % 2147483647;
			return Math.floor((seed / 2147483647) * 300) / 7;
		});
		expect([...rankByScore(Float64Array.from(scores))]).toEqual(expected(scores));
	});
});
