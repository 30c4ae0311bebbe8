// Argument guards and value normalisers.
import { describe, expect, it } from 'vitest';
import { asArray, asSet, assertNonEmptyString, requireValue, toError } from './values';

describe('requireValue', () => {
	it.each([[undefined], [null], [false], [0], ['']])('refuses %j', (value) => {
		expect(() => requireValue(value, 'count')).toThrow('count is required');
	});
	it('returns a present value', () => expect(requireValue('x', 'name')).toBe('x'));
});

describe('assertNonEmptyString', () => {
	it.each([['  '], [''], [3], [undefined]])('refuses %j', (value) => {
		expect(() => assertNonEmptyString(value, 'path')).toThrow(
			'Assertion failed: path must be a non-empty string'
		);
	});
	it('returns a text', () => expect(assertNonEmptyString(' a ', 'path')).toBe(' a '));
});

describe('asArray and asSet', () => {
	it('keeps a list as the same list', () => {
		const list = [1, 2];
		expect(asArray(list)).toBe(list);
	});
	it('wraps a missing value in a list of one', () => expect(asArray(undefined)).toEqual([undefined]));
	it('makes a set of the elements', () => expect(asSet([1, 1, 2])).toEqual(new Set([1, 2])));
	it('makes a set of a single value', () => expect(asSet('a')).toEqual(new Set(['a'])));
});

describe('toError', () => {
	it('returns an error unchanged', () => {
		const error = new TypeError('t');
		expect(toError(error)).toBe(error);
	});
	it.each([
		['boom', 'boom'],
		[42, '42'],
		[null, 'null'],
		[{ message: 'share not found', source: 'smb', context: 'smb_scan' }, 'share not found']
	])('makes an error of %j', (value, message) => {
		const error = toError(value);
		expect(error).toBeInstanceOf(Error);
		expect(error.message).toBe(message);
	});
});
