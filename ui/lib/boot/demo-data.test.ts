// Demo data: counts within their ranges, the records' fields and links, and tidy names.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { generateDemoData, randomInt } from './demo-data';

afterEach(() => vi.restoreAllMocks());

const id = expect.stringMatching(/^[A-Za-z0-9_-]{21}$/);
const isoTime = expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
const tidy = /^\S+( \S+)*$/;

describe('generateDemoData', () => {
	it.each([
		[{}, 10, 3],
		[{ artistCount: 20, albumsPerArtist: 5 }, 20, 5],
		[{ artistCount: 0 }, 0, 3]
	])('with %j makes every artist, 1..max albums each and 4..12 tracks per album', (options, artists, max) => {
		const data = generateDemoData(options);
		expect(data.artists).toHaveLength(artists);
		for (const artist of data.artists) {
			const albums = data.albums.filter((album) => album.artistId === artist.artistId);
			expect(albums.length).toBeGreaterThanOrEqual(1);
			expect(albums.length).toBeLessThanOrEqual(max);
		}
		for (const album of data.albums) {
			expect(album.tracks).toBeGreaterThanOrEqual(4);
			expect(album.tracks).toBeLessThanOrEqual(12);
			expect(data.tracks.filter((track) => track.albumId === album.albumId)).toHaveLength(album.tracks);
		}
		expect(data.tracks).toHaveLength(data.albums.reduce((sum, album) => sum + album.tracks, 0));
	});

	it('fills the album and track records and links them to their artist and album', () => {
		vi.useFakeTimers({ now: new Date('2025-03-10T12:00:00.000Z') });
		try {
			const { artists, albums, tracks } = generateDemoData({ artistCount: 3, albumsPerArtist: 4 });
			const artist = artists[0];
			const own = albums.filter((album) => album.artistId === artist.artistId);
			expect(own[0]).toEqual({
				albumId: id,
				libraryId: 'demo-library',
				libraryIds: ['demo-library'],
				sourceId: id,
				sourceIds: [own[0].sourceId],
				artistId: artist.artistId,
				albumartist: artist.name,
				title: expect.stringMatching(/^\S+ \S+$/),
				year: expect.any(Number),
				disks: 1,
				format: 'lp',
				type: 'studio',
				types: ['studio'],
				status: 'official',
				musicbrainz: { status: 'none', matchedAt: '' },
				media: 'digital',
				composers: [],
				conductors: [],
				performers: [],
				tracks: expect.any(Number),
				updatedAt: '2025-03-10T12:00:00.000Z',
				createdAt: '2025-03-10T12:00:00.000Z'
			});
			// Album k of an artist is k days old.
			own.forEach((album, k) => {
				const expected = new Date(Date.UTC(2025, 2, 10 - k, 12)).toISOString();
				expect([album.createdAt, album.updatedAt]).toEqual([expected, expected]);
			});
			const album = own[0];
			const albumTracks = tracks.filter((track) => track.albumId === album.albumId);
			albumTracks.forEach((track, i) => {
				const n = i + 1;
				expect(track).toEqual({
					trackId: id,
					sourceTrackId: id,
					title: expect.stringMatching(new RegExp(`^\\S+ \\S+ \\(Part ${n}\\)$`)),
					albumId: album.albumId,
					album: album.title,
					artistId: artist.artistId,
					artist: artist.name,
					href: `demo://${album.albumId}/${n}`,
					disk: { no: 1, of: 1 },
					track: { no: n, of: 10 },
					duration: expect.any(Number)
				});
				expect(track.trackId).not.toBe(track.sourceTrackId);
			});
			for (const record of [...albums, ...tracks]) expect(record).not.toHaveProperty('indexType');
			expect(albums.every((a) => a.year! >= 1980 && a.year! <= 2024)).toBe(true);
			expect(tracks.every((t) => t.duration >= 120 && t.duration <= 480)).toBe(true);
			expect(new Set([...albums.map((a) => a.albumId), ...tracks.map((t) => t.trackId)]).size).toBe(
				albums.length + tracks.length
			);
		} finally {
			vi.useRealTimers();
		}
	});

	it('names artists, albums and tracks without stray blanks, whatever the prefix', () => {
		const { artists, albums, tracks } = generateDemoData({ artistCount: 200, albumsPerArtist: 2 });
		for (const name of [...artists.map((a) => a.name), ...albums.map((a) => a.title)]) {
			expect(name).toMatch(tidy);
		}
		for (const track of tracks) expect(track.title).toMatch(tidy);
		expect(artists.some((artist) => artist.name.split(' ').length === 2)).toBe(true);
	});

	it.each([
		[0, 'The Cosmic Dreams'],
		[0.9999, 'Velvet Dust']
	])('with the random source at %s names the artist "%s"', (value, name) => {
		vi.spyOn(Math, 'random').mockReturnValue(value);
		expect(generateDemoData({ artistCount: 1 }).artists[0].name).toBe(name);
	});
});

describe('randomInt', () => {
	it.each([
		[0, 1980],
		[0.9999, 2024],
		[0.5, 2002]
	])('maps the random value %s onto 1980..2024 as %s', (value, expected) => {
		vi.spyOn(Math, 'random').mockReturnValue(value);
		expect(randomInt(1980, 2024)).toBe(expected);
	});
});
