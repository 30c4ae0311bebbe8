import { describe, expect, it } from 'vitest';
import { FastReads } from './fast-reads';

const read = (n: number) => ({ items: [], tracks: new Map([[`file:///${n}.flac`, {} as never]]) });

describe('FastReads', () => {
	it('keeps folders up to its limit and gives each one once', () => {
		const reads = new FastReads(2);
		const [one, two, three] = [1, 2, 3].map(read);
		reads.keep('a', one);
		reads.keep('b', two);
		reads.keep('c', three);
		expect(['a', 'c', 'b', 'a'].map((id) => reads.take(id))).toEqual([one, undefined, two, undefined]);
		// Room taken back is room again.
		reads.keep('c', three);
		expect(reads.take('c')).toBe(three);
	});
});
