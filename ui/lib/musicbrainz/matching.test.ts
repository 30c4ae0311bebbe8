// The release chosen by year and the pairing of local tracks with a release's recordings.
import { describe, expect, it } from 'vitest';
import { track } from '$lib/db/test-rows';
import { compareRecordings, matchTracks, pickReleaseForYear } from './matching';
import type { RecordingRow, ReleaseSummary } from './records';

const release = (id: string, date: string, status = 'Official'): ReleaseSummary => ({
	id,
	title: id,
	date,
	status,
	country: '',
	barcode: '',
	packaging: '',
	media: []
});

describe('pickReleaseForYear', () => {
	it.each([
		[
			'the earlier of two official releases equally far, never the bootleg',
			[release('a', '2003-05-12'), release('b', '1999'), release('c', '2001', 'Bootleg')],
			2001,
			'a'
		],
		['the nearest official one', [release('a', '2003'), release('b', '2000')], 2001, 'b'],
		[
			'among bootlegs only, the nearest',
			[release('a', '1990', 'Bootleg'), release('b', '2000', 'Bootleg')],
			2001,
			'b'
		],
		['a dated release over one without a year', [release('a', ''), release('b', '1980')], 2001, 'b'],
		[
			'a release without a year when no other has one',
			[release('a', 'unknown'), release('b', '')],
			2001,
			'a'
		],
		[
			'the first candidate for an album without a year',
			[release('a', '2003'), release('b', '2001')],
			undefined,
			'a'
		],
		['the first candidate for an empty year', [release('a', '2003'), release('b', '2001')], '', 'a']
	])('picks %s', (_, releases, year, expected) => {
		expect(pickReleaseForYear(releases, year).id).toBe(expected);
	});

	it('fails for a group without releases', () => {
		expect(() => pickReleaseForYear([], 2001)).toThrow();
	});
});

const row = (
	id: string,
	diskNumber: number | undefined,
	position: number | string | undefined,
	title: string
): RecordingRow => ({
	id,
	trackId: `t-${id}`,
	title,
	diskNumber,
	position,
	length: 1000
});

const local = (trackId: string, disk: number, no: number, title: string) =>
	track(trackId, 'album', { title, disk: { no: disk, of: null }, track: { no, of: null } });

describe('matchTracks', () => {
	const recordings = [
		row('r1', 1, 1, 'Low Tide'),
		row('r2', 1, 2, 'Intro'),
		row('r3', 1, 3, 'North Wind'),
		row('side', 2, 'A3', 'Side Song'),
		row('r4', 2, 1, 'Reprise')
	];

	it.each([
		['by position even when the titles differ', local('l', 1, 3, 'Nordwind'), 'r3', 'position'],
		['by position on the second disc', local('l', 2, 1, 'Whatever'), 'r4', 'position'],
		['by title ignoring letter case', local('l', 5, 9, 'INTRO'), 'r2', 'title'],
		['a side number never by position', local('l', 2, 3, 'Something else'), undefined, 'none'],
		['a side number by title', local('l', 2, 3, 'side song'), 'side', 'title'],
		['nothing for an unknown title', local('l', 4, 4, 'Bonus'), undefined, 'none'],
		['nothing for an empty title', local('l', 4, 4, ''), undefined, 'none']
	])('pairs %s', (_, localTrack, id, method) => {
		const [match] = matchTracks({ localTracks: [localTrack], recordings });
		expect(match.matched?.id).toBe(id);
		expect(match.matchMethod).toBe(method);
		expect(match).toMatchObject({ localTrackId: 'l', localTitle: localTrack.title });
	});

	it('pairs two local tracks of one title with the same recording, in local order', () => {
		const matches = matchTracks({
			localTracks: [local('x', 9, 1, 'Intro'), local('y', 9, 2, 'intro')],
			recordings
		});
		expect(matches.map((m) => [m.localTrackId, m.matched?.id])).toEqual([
			['x', 'r2'],
			['y', 'r2']
		]);
	});

	it('pairs nothing by position without media', () => {
		const [match] = matchTracks({ localTracks: [local('l', 1, 1, 'Low Tide')], recordings: [] });
		expect(match.matchMethod).toBe('none');
	});

	it('orders recordings by disc, then position', () => {
		const sorted = [row('c', 2, 1, ''), row('b', 1, 10, ''), row('a', 1, 2, '')].sort(compareRecordings);
		expect(sorted.map((r) => r.id)).toEqual(['a', 'b', 'c']);
	});
});
