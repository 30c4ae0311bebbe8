// The MusicBrainz client against the loopback stand-in, through the page's HTTP service: the requests it
// sends, the records it shapes, its errors, and one request per second at the stand-in under concurrent
// callers.
import { describe, expect, it } from 'vitest';
import {
	categorizeMusicBrainzError,
	escapeLucene,
	getReleaseGroupWithReleases,
	getReleaseRecordings,
	lookupReleaseGroup,
	musicBrainzErrorCategory,
	searchReleaseGroups
} from './client';
import { HttpError } from '$lib/platform/http-client';
import { useMusicBrainzStandIn } from './test-stand-in';

const harbourLights = '44cfb0cc-d350-498e-8ddb-bd1aa54a91da';
const remaster = '4482a5f1-e02b-454c-a1aa-d52456c556e4';

const standIn = useMusicBrainzStandIn();

const lastRequest = () => standIn.requests.at(-1)!;

describe('requests', () => {
	it('sends JSON queries with the product and contact, fmt first', async () => {
		await lookupReleaseGroup(harbourLights, { includeReleases: false, includeTags: false });
		const request = lastRequest();
		expect(request.path).toBe(`/ws/2/release-group/${harbourLights}`);
		expect(request.query).toEqual({ fmt: 'json', inc: 'artist-credits+genres' });
		expect(request.headers['user-agent']).toBe('Halvix/0.9 ( halvix@example.org )');
		expect(request.headers.accept).toBe('application/json');
	});

	it('searches by album, artist and type, each one literal phrase', async () => {
		await searchReleaseGroups({ artist: 'Marlow Finch', album: 'Harbour Lights' });
		expect(lastRequest().query).toEqual({
			fmt: 'json',
			query: 'releasegroup:"Harbour Lights" AND artist:"Marlow Finch"',
			limit: '10',
			offset: '0'
		});
		await searchReleaseGroups({ album: 'Say "Hi": Live (B-Sides)', type: 'album' }).catch(() => {});
		expect(lastRequest().query.query).toBe(
			'releasegroup:"Say \\"Hi\\"\\: Live \\(B\\-Sides\\)" AND primarytype:"album"'
		);
	});

	it.each([
		['a quote and a colon', 'AC:DC "Live"', 'AC\\:DC \\"Live\\"'],
		['the boolean operators', 'Rock && Roll || Not!', 'Rock \\&\\& Roll \\|\\| Not\\!'],
		[
			'wildcards, ranges and escapes',
			'a*b? [1 TO 2] {x} ~2 ^3 c\\d e/f +g',
			'a\\*b\\? \\[1 TO 2\\] \\{x\\} \\~2 \\^3 c\\\\d e\\/f \\+g'
		]
	])('escapes %s', (_, value, escaped) => {
		expect(escapeLucene(value)).toBe(escaped);
	});

	it('refuses an id that is not a MusicBrainz id before sending anything', async () => {
		const before = standIn.requests.length;
		await expect(lookupReleaseGroup('../release/x?inc=')).rejects.toThrow(
			'Invalid MusicBrainz release group id: "../release/x?inc="'
		);
		expect(standIn.requests.length).toBe(before);
	});
});

describe('records', () => {
	it('shapes search answers into release-group summaries', async () => {
		const [group] = await searchReleaseGroups({ artist: 'marlow finch', album: 'harbour lights' });
		expect(group).toMatchObject({
			id: harbourLights,
			title: 'Harbour Lights',
			score: 100,
			primaryType: 'Album',
			'primary-type': 'Album',
			'secondary-types': [],
			firstReleaseDate: '1999-10-04',
			artistCredit: 'Marlow Finch & The Tide Choir'
		});
		expect(group.artistCredits?.map((credit) => credit.artist?.id)).toEqual([
			'825ecb1c-0ea1-455f-9b5d-bc9912048a24',
			'0bb79c53-bd89-4a23-b81f-94bba6c3916c'
		]);
	});

	it('lists a group’s releases with empty texts for what they lack', async () => {
		const { releaseGroup, releases } = await getReleaseGroupWithReleases(harbourLights);
		expect(releaseGroup.genres?.map((genre) => genre.name)).toEqual(['folk', 'chamber pop', 'pop']);
		expect(releases.map(({ date, status, country }) => [date, status, country])).toEqual([
			['2003-05-12', 'Official', 'GB'],
			['1999', 'Official', 'US'],
			['2001', 'Bootleg', 'XE']
		]);
		expect(releases[2]).toMatchObject({ barcode: '', packaging: '', media: [] });
	});

	it('turns a release’s media into recording rows, disc by disc', async () => {
		const { release, recordings } = await getReleaseRecordings(remaster);
		expect(lastRequest().query.inc).toBe('artist-credits+recordings+release-groups');
		expect(release.media.length).toBe(2);
		expect(recordings.map((r) => [r.diskNumber, r.position, r.title, r.length])).toEqual([
			[1, 1, 'Low Tide', 201133],
			[1, 2, 'Intro', 65400],
			[1, 3, 'North Wind', null],
			[2, 1, 'Harbour Lights (Reprise)', 142000]
		]);
		expect(recordings[0]).toMatchObject({
			id: '877c284d-dbe3-4a4d-ae17-c6e51276d028',
			trackId: '24356c6e-3f88-46f8-b197-eaadf3af998d'
		});
	});
});

describe('errors', () => {
	it('reports an empty search as finding nothing', async () => {
		const failure = await searchReleaseGroups({ album: 'No Such Album' }).catch((e) => e);
		expect(failure.message).toBe('No results found on MusicBrainz.');
		expect(musicBrainzErrorCategory(failure)).toBe('content');
	});

	it.each([
		[new HttpError({ status: 404, headers: {}, data: '' }), 'client'],
		[new HttpError({ status: 400, headers: {}, data: '' }), 'client'],
		[new HttpError({ status: 503, headers: {}, data: '' }), 'server'],
		[new Error('Network error: connection refused'), 'network']
	])('categorises %s as %s', (error, category) => {
		expect(categorizeMusicBrainzError(error)).toBe(category);
	});

	it('fails an unknown group with its status', async () => {
		const failure = await lookupReleaseGroup('00000000-0000-4000-8000-000000000000').catch((e) => e);
		expect(failure).toBeInstanceOf(HttpError);
		expect(failure.message).toBe('HTTP 404');
	});
});

describe('the shared gate at the stand-in', () => {
	it('holds concurrent callers to one request per second, waiting out a 503', async () => {
		const before = standIn.requests.length;
		standIn.throttle(1, '2');
		await Promise.all([
			searchReleaseGroups({ album: 'Harbour Lights' }),
			getReleaseGroupWithReleases(harbourLights),
			getReleaseRecordings(remaster),
			lookupReleaseGroup('fd8b88be-687d-4f0c-bb07-e0a44358c9e0')
		]);
		const times = standIn.requests.slice(before).map((request) => request.at);
		expect(times.length).toBe(5);
		const gaps = times.slice(1).map((at, i) => at - times[i]);
		// The throttled first request is sent again 2 s later, ahead of the ones still waiting.
		expect(gaps[0]).toBeGreaterThanOrEqual(1990);
		for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(990);
	}, 20_000);
});

describe('an answer over a slow link', () => {
	it('arrives whole though it takes longer than a silence may last', async () => {
		// Twelve pieces half a second apart: about 5.5 s in all, never more than 0.5 s without a byte.
		standIn.trickle(1, 12, 500);
		const { recordings } = await getReleaseRecordings(remaster);
		expect(recordings.length).toBe(4);
	}, 20_000);

	it('fails once it falls silent for longer than 4 s', async () => {
		standIn.trickle(1, 2, 4500);
		await expect(getReleaseRecordings(remaster)).rejects.toThrow('nothing received for 4000 ms');
	}, 20_000);
});
