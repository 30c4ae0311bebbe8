// The thumbnail taken from Cover Art Archive release answers in the archive's own format.
import { readFileSync } from 'node:fs';
import { expect, it } from 'vitest';
import { pickThumbnail, type CoverArtRelease } from './thumbnail';

const fixture = (name: string): CoverArtRelease =>
	JSON.parse(readFileSync(`tests/fixtures/coverart/${name}`, 'utf8'));

it.each([
	['release-images.json', /\/21874305562-250\.jpg$/],
	['release-small-only.json', /\/4302871163-small\.jpg$/]
])('%s gives the first image’s 250 thumbnail, else its small one', (name, url) => {
	expect(pickThumbnail(fixture(name))).toMatch(url);
});

it.each([
	['a first image without 250 or small', fixture('release-without-thumbnails.json')],
	['no images', { images: [] }],
	['an answer that is not a release', {}],
	['empty thumbnail addresses', { images: [{ thumbnails: { '250': '', small: '' } }] }]
])('%s is refused', (_, release) => {
	expect(() => pickThumbnail(release)).toThrow('Missing thumbnail in MB response.');
});
