// Ids of texts.
import { describe, expect, it } from 'vitest';
import { foldSync } from './flow';
import { hashId } from './hash-id';

describe('hashId', () => {
	it.each([
		['abc', undefined, 'item-00017862'],
		['abc', 'smb', 'smb-00017862'],
		['a'.repeat(50), undefined, 'item-47be30e0'],
		// U+1F600 hashes as the one code point 0x1F600, not as its two surrogates.
		['\u{1F600}', 'track', 'track-0001f600']
	])('%j with prefix %j is %s', (source, prefix, id) => expect(hashId(source, prefix)).toBe(id));

	it('writes the most negative hash, -2^31, as 80000000', () => {
		// 31^3 * 0x11994 + 31^2 * 0x1e + 31 * 0xc + 0x2 = 2^31.
		expect(hashId('\u{11994}\u{1e}\u{c}\u{2}')).toBe('item-80000000');
	});

	it.each([['Björk-Homogenic-Jóga'], ['\u{1F3B5} Ünïcödé \u{20000}'], ['x'.repeat(5000)]])(
		'of %j is the fold of its code points into 31 h + c',
		(source) => {
			const { value } = foldSync([...source], (h, ch) => (31 * h + ch.codePointAt(0)!) | 0, 0);
			expect(hashId(source)).toBe(`item-${Math.abs(value).toString(16).padStart(8, '0')}`);
		}
	);

	it.each([[''], [undefined], [null]])('fails on %j', (source) => {
		expect(() => hashId(source)).toThrow('Cannot generate an id from an empty source.');
	});
});
