// Image addresses named by archive answers are fetched over https whenever the archive itself is.
import { expect, it } from 'vitest';
import { secureImageUrl } from './archive-client';

const thumbnail =
	'http://coverartarchive.org/release/5b8f0c2e-7d41-4a6b-9e3c-0f2d6a7b1c84/21874305562-250.jpg';

it.each([
	[thumbnail, 'https://coverartarchive.org', thumbnail.replace('http://', 'https://')],
	[
		'https://archive.org/download/x/1-250.jpg',
		'https://coverartarchive.org',
		'https://archive.org/download/x/1-250.jpg'
	],
	[thumbnail, 'http://127.0.0.1:8399', thumbnail]
])('%s with the archive at %s is fetched from %s', (url, base, expected) => {
	expect(secureImageUrl(url, base)).toBe(expected);
});

it('follows the archive address in force', () => {
	expect(secureImageUrl(thumbnail)).toMatch(/^https:\/\//);
});
