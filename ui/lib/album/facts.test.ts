// What the album header and the maintenance panel write about an album, with the empty values dropped.
import { afterEach, describe, expect, it } from 'vitest';
import { setLocale } from '$lib/i18n/index.svelte';
import { album, track } from '$lib/db/test-rows';
import { albumBadges, albumFacts, releaseFacts } from './facts';

afterEach(() => setLocale('en'));

describe('facts line', () => {
	it.each([
		['year, tracks and duration', { year: 1999, duration: 2520 }, 2, ['1999', '2 tracks', '42 min']],
		['no year', { year: undefined, duration: 3900 }, 1, ['1 tracks', '1 hr 5 min']],
		['no tracks and no duration', { duration: undefined as unknown as number }, 0, ['0 tracks']]
	])('%s', (_, fields, trackCount, expected) => {
		const tracks = Array.from({ length: trackCount }, (_, i) => track(`t${i}`, 'a'));
		expect(albumFacts(album('a', fields), tracks)).toEqual(expected);
	});

	it('follows the locale', () => {
		setLocale('it');
		expect(albumFacts(album('a', { year: 2001, duration: 60 }), [])).toEqual(['2001', '0 brani', '1 min']);
	});
});

describe('badges', () => {
	it.each([
		['one disc with a codec', { disks: 1 }, 'MPEG 1 Layer 3', ['MP3', 'lp', 'studio', '1 disc']],
		[
			'two discs and an edition',
			{ disks: 2, edition: 'deluxe' },
			'FLAC',
			['FLAC', 'lp', 'studio', 'deluxe', '2 discs']
		],
		['no tracks and empty values', { format: '', type: '', disks: 1 }, undefined, ['1 disc']]
	])('%s', (_, fields, codec, expected) => {
		const tracks = codec === undefined ? [] : [track('t', 'a', { codec })];
		expect(albumBadges(album('a', fields), tracks)).toEqual(expected);
	});
});

describe('release facts', () => {
	it('writes every entry, lists joined and hyphens as blanks', () => {
		// Tags read from files may hold lists where the record's type names one text.
		const tagged = { label: ['Label A', 'Label B'], genre: ['Rock', 'Pop'] };
		const record = Object.assign(
			album('a', {
				status: 'official',
				releasecountry: 'GB',
				format: 'vinyl',
				type: 'dj-mix',
				edition: 'limited-edition'
			}),
			tagged
		);
		expect(releaseFacts(record)).toEqual([
			{ key: 'label', value: 'Label A, Label B' },
			{ key: 'release', value: 'official GB' },
			{ key: 'media', value: 'vinyl · dj mix · limited edition' },
			{ key: 'genre', value: 'Rock, Pop' }
		]);
	});

	it('leaves out the empty entries', () => {
		const record = album('a', { status: '', format: '', type: 'studio', genre: undefined });
		expect(releaseFacts(record)).toEqual([{ key: 'media', value: 'studio' }]);
	});
});
