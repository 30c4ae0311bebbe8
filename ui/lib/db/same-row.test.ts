// Rows compared as the database would store them: plain data all the way down, anything else different.
import { describe, expect, it } from 'vitest';
import { sameRow } from './same-row';

describe('sameRow', () => {
	it.each([
		[
			'nested fields and lists',
			{ a: 1, b: { no: 1, of: [2, 'x'] } },
			{ b: { of: [2, 'x'], no: 1 }, a: 1 },
			true
		],
		['a nested field that differs', { b: { no: 1 } }, { b: { no: 2 } }, false],
		['a field held as undefined and a missing one', { a: undefined }, {}, false],
		['fields held as undefined on both', { a: undefined }, { a: undefined }, true],
		['zero and negative zero', { a: 0 }, { a: -0 }, false],
		['a list with a hole and one with undefined', [undefined], new Array(1), false],
		['a list and an object with the same entries', { a: ['x'] }, { a: { 0: 'x' } }, false],
		['dates, even equal ones', { a: new Date(0) }, { a: new Date(0) }, false],
		['nothing stored', undefined, { a: 1 }, false]
	])('%s', (_, a, b, same) => {
		expect(sameRow(a, b)).toBe(same);
		expect(sameRow(b, a)).toBe(same);
	});
});
