import { describe, expect, it } from 'vitest';
import { genreCategory, genreFromMusicBrainz, genreStyles } from './genres';
import { classifyRelease, type ClassifyInput } from './release';
import { deriveYear } from './year';

const thisYear = new Date().getFullYear();

describe('genres', () => {
	it.each([
		['Rock', 'rock'],
		[['Indie Rock', 'Pop'], 'rock'],
		['jazz-blues', 'jazz-blues'],
		[['jazz-blues'], undefined],
		[['Dream Pop'], undefined],
		[['', null, 'Bossa Nova'], 'jazz-blues']
	])('the category of %j is %s', (value, category) => {
		expect(genreCategory(value)).toBe(category);
	});

	it('keeps the names that are not broad genres as styles, in order and case', () => {
		expect(genreStyles(['Rock', 'Shoegaze', 'Dream Pop', 'shoegaze'])).toEqual([
			'Shoegaze',
			'Dream Pop',
			'shoegaze'
		]);
	});

	it('takes MusicBrainz genres by count, and the tags only when the genres find no category', () => {
		const tags = [
			{ name: 'post-rock', count: 3 },
			{ name: 'rock', count: 5 }
		];
		expect(genreFromMusicBrainz({ genres: [], tags })).toEqual({
			names: ['rock', 'post-rock'],
			genre: 'rock',
			styles: ['post-rock']
		});
		expect(genreFromMusicBrainz({ genres: [{ name: 'jazz', count: 1 }], tags })).toEqual({
			names: ['jazz'],
			genre: 'jazz-blues',
			styles: []
		});
		expect(genreFromMusicBrainz({ genres: [], tags: [{ name: 'vaporwave', count: 2 }] })).toEqual({
			names: ['vaporwave'],
			styles: []
		});
	});
});

describe('classifyRelease', () => {
	const tagsOnly = (sampleTrack: ClassifyInput['sampleTrack']): ClassifyInput => ({ sampleTrack });
	it.each<[string, ClassifyInput, Record<string, unknown>]>([
		[
			'secondary types Compilation and Live',
			{ sampleTrack: {}, mbReleaseGroup: { 'secondary-types': ['Compilation', 'Live', 'Live', 'Unknown'] } },
			{ types: ['compilation', 'live'], type: 'live' }
		],
		[
			'packaging Box over a single',
			{ sampleTrack: {}, mbReleaseGroup: { 'primary-type': 'Single' }, mbRelease: { packaging: 'Box' } },
			{ format: 'box-set' }
		],
		[
			'primary type EP',
			{ sampleTrack: { releasetype: 'album' }, mbReleaseGroup: { 'primary-type': 'EP' } },
			{ format: 'ep' }
		],
		[
			'a primary type without an entry falls to the tags',
			{ sampleTrack: { releasetype: ['single'] }, mbReleaseGroup: { 'primary-type': 'Mixtape' } },
			{ format: 'single' }
		],
		[
			'a 12" vinyl',
			{ sampleTrack: {}, mbRelease: { media: [{ format: '12" Vinyl' }] } },
			{ media: undefined }
		],
		[
			'a CD',
			{ sampleTrack: {}, mbRelease: { media: [{ format: 'CD' }, { format: 'Vinyl' }] } },
			{ media: 'optical' }
		],
		[
			'a pseudo-release',
			{ sampleTrack: { releasestatus: 'bootleg' }, mbRelease: { status: 'Pseudo-Release' } },
			{ status: 'official' }
		],
		['a promotion', { sampleTrack: {}, mbRelease: { status: 'Promotion' } }, { status: 'promo' }],
		['a tagged bootleg', tagsOnly({ releasestatus: 'Bootleg' }), { status: 'bootleg' }],
		[
			'tags: album, official, remastered',
			tagsOnly({ releasetype: 'album', releasestatus: 'official', album: 'Best (Remastered)' }),
			{
				format: 'lp',
				type: 'studio',
				types: ['studio'],
				status: 'official',
				edition: 'remaster',
				media: undefined
			}
		],
		[
			'tags: "album; live" as one text',
			tagsOnly({ releasetype: 'album; live' }),
			{ format: 'lp', types: ['live'], type: 'live' }
		],
		['a reissue', tagsOnly({ album: 'Nights (Reissue)' }), { edition: 'reissue' }],
		[
			'a deluxe edition',
			{ sampleTrack: { album: 'x' }, mbReleaseGroup: { title: 'Nights Deluxe' } },
			{ edition: 'limited' }
		],
		[
			'an empty release title counts',
			{ sampleTrack: { album: 'Remaster' }, mbRelease: { title: '' } },
			{ edition: undefined }
		],
		['tags: Greatest Hits', tagsOnly({ album: 'Greatest Hits', albumartist: 'X' }), { types: ['studio'] }],
		[
			'a release called Greatest Hits',
			{ sampleTrack: { albumartist: 'X' }, mbRelease: { title: 'Greatest Hits' } },
			{ types: ['collection'], type: 'collection' }
		],
		[
			'a remix, an audio drama and a demo',
			tagsOnly({ releasetype: 'demo remix audio drama' }),
			{ types: ['remix-album', 'rock-opera', 'demo'], type: 'remix-album' }
		]
	])('%s', (_, input, expected) => {
		// An expected undefined means the field is absent.
		const result = classifyRelease(input);
		for (const [key, value] of Object.entries(expected))
			if (value === undefined) expect(result).not.toHaveProperty(key);
			else expect(result[key as keyof typeof result]).toEqual(value);
	});

	it('lists each credit once, flattening lists and leaving the album artist out of the performers', () => {
		const result = classifyRelease({
			sampleTrack: { albumartist: 'Band' },
			allTracks: [
				{ composer: ['Ann', 'Bo'], performer: 'Band', conductor: '' },
				{ composer: 'Ann', performer: ['Cy', 'Band'], conductor: 'Di' }
			]
		});
		expect(result).toMatchObject({ composers: ['Ann', 'Bo'], conductors: ['Di'], performers: ['Cy'] });
	});
});

describe('deriveYear', () => {
	it.each<[Record<string, unknown>, number]>([
		[{ year: 1969 }, 1969],
		[{ year: 0, date: '2001' }, 2001],
		[{ year: Number.NaN, date: '1969-09-26' }, 1969],
		[{ date: '0450-01-01' }, 450],
		[{ date: '1999-12-31T23:00:00' }, 1999]
	])('%j gives %i', (record, year) => {
		expect(deriveYear(record)).toBe(year);
	});

	it.each<[Record<string, unknown>, Error]>([
		[{ year: 599 }, new RangeError(`Year out of valid range (600-${thisYear}): 599`)],
		[{ year: thisYear + 1 }, new RangeError(`Year out of valid range (600-${thisYear}): ${thisYear + 1}`)],
		[{ date: 'September 1969' }, new RangeError('Invalid ISO date: September 1969')],
		[{ date: `${thisYear + 1}-01-01` }, new RangeError(`Future year not allowed: ${thisYear + 1}`)],
		[{}, new TypeError('Expected a year or ISO date, received undefined')],
		[{ year: 1969.5 }, new TypeError('Expected a year or ISO date, received number')]
	])('%j fails with %s', (record, error) => {
		expect(() => deriveYear(record)).toThrow(error);
	});
});
