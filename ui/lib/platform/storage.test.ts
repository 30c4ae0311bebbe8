// Local-storage JSON helpers, including entries that are not JSON.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clearStorage, getJSON, listByPrefix, removeKey, setJSON } from './storage';

afterEach(() => {
	localStorage.clear();
	vi.restoreAllMocks();
});

describe('setJSON', () => {
	it('writes a changed record and leaves the same one as it is', () => {
		const write = vi.spyOn(Storage.prototype, 'setItem');
		setJSON('k', { a: 1 });
		setJSON('k', { a: 1 });
		expect(write).toHaveBeenCalledTimes(1);
		setJSON('k', { a: 2 });
		expect(write).toHaveBeenCalledTimes(2);
		expect(getJSON('k')).toEqual({ a: 2 });
		localStorage.removeItem('k');
		setJSON('k', { a: 2 });
		expect(getJSON('k')).toEqual({ a: 2 });
	});
});

describe('getJSON', () => {
	it.each([
		['a record', '{"a":1}', { a: 1 }],
		['a list, keyed by position', '["x","y"]', { 0: 'x', 1: 'y' }],
		['an empty text', '', undefined],
		['a text that is not JSON', '{not json', undefined]
	])('reads %s', (_, text, value) => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		localStorage.setItem('k', text);
		expect(getJSON('k')).toEqual(value);
	});

	it('returns a copy, not the parsed record of another call', () => {
		setJSON('k', { a: 1 });
		const first = getJSON<{ a: number }>('k')!;
		first.a = 2;
		expect(getJSON('k')).toEqual({ a: 1 });
	});

	it('warns about an entry that is not JSON', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		localStorage.setItem('broken', '{');
		getJSON('broken');
		expect(warn.mock.calls[0][0]).toBe('STORAGE | Unreadable entry ignored |');
		expect(warn.mock.calls[0][1]).toMatchObject({ key: 'broken' });
	});

	it('returns nothing for a missing key and after removeKey', () => {
		expect(getJSON('missing')).toBeUndefined();
		setJSON('gone', { a: 1 });
		removeKey('gone');
		expect(getJSON('gone')).toBeUndefined();
	});
});

describe('listByPrefix and clearStorage', () => {
	it('lists the readable records under the prefix and skips empty or broken ones', () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		setJSON('library:a', { libraryId: 'a' });
		setJSON('library:b', { libraryId: 'b' });
		localStorage.setItem('library:empty', '');
		localStorage.setItem('library:broken', '{');
		setJSON('other', { libraryId: 'c' });
		const ids = listByPrefix<{ libraryId: string }>('library:').map((r) => r.libraryId);
		expect(ids.sort()).toEqual(['a', 'b']);
	});

	it('clears every entry', () => {
		setJSON('a', {});
		localStorage.setItem('b', 'x');
		clearStorage();
		expect(localStorage.length).toBe(0);
	});
});
