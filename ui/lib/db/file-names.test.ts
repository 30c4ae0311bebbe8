// File names made from ids stay inside their folder and never collide.
import { describe, expect, it } from 'vitest';
import { coverMimeType } from './app-files';
import { assertPlainFileName, coverFileName, idFileName, trackFileName } from './file-names';

describe('idFileName', () => {
	it.each([
		['album-0a1b2c3d', 'album-0a1b2c3d'],
		['track-8f2c4e1a-93b4-4d1e-a1a2-0c9d8e7f6a5b', 'track-8f2c4e1a-93b4-4d1e-a1a2-0c9d8e7f6a5b'],
		['../../etc/passwd', '%2E%2E%2F%2E%2E%2Fetc%2Fpasswd'],
		['a\\b', 'a%5Cb'],
		['a_b', 'a_b'],
		['a/b', 'a%2Fb'],
		['50%', '50%25'],
		['é', '%C3%A9']
	])('names %j as %j', (id, name) => {
		expect(idFileName(id)).toBe(name);
	});

	it('refuses an empty id', () => {
		expect(() => idFileName('')).toThrow();
	});

	it('builds cover and track names from it', () => {
		expect(coverFileName('album-x/..', 'png')).toBe('album-x%2F%2E%2E-cover.png');
		expect(trackFileName('track-1')).toBe('track-1');
	});
});

describe('assertPlainFileName', () => {
	it.each(['', '.', '..', 'a/b', '..\\x', 'a\0b'])('refuses %j', (name) => {
		expect(() => assertPlainFileName(name)).toThrow('Invalid file name');
	});

	it('passes a plain name', () => {
		expect(assertPlainFileName('album-1-cover.jpg')).toBe('album-1-cover.jpg');
	});
});

describe('coverMimeType', () => {
	it.each([
		['front.PNG', 'image/png'],
		['a.jpeg', 'image/jpeg'],
		['a.webp', 'image/webp'],
		['a.gif', 'image/gif'],
		['cover.bmp', 'image/jpeg'],
		['noext', 'image/jpeg']
	])('types %s as %s', (name, type) => {
		expect(coverMimeType(name)).toBe(type);
	});
});
