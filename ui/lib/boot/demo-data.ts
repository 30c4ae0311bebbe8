// Made-up artists, albums and tracks for the demo library, so the screens have something to show.
import { nanoid } from 'nanoid';
import type { AlbumRecord, ArtistRecord, TrackRecord } from '$lib/db/records';

export const DEMO_LIBRARY_ID = 'demo-library';

const adjectives = [
	'Cosmic',
	'Silent',
	'Electric',
	'Hidden',
	'Lost',
	'Golden',
	'Dark',
	'Liquid',
	'Frozen',
	'Neon',
	'Vintage',
	'Broken',
	'Solar',
	'Lunar',
	'Velvet'
];
const nouns = [
	'Dreams',
	'Echoes',
	'Horizons',
	'Vibes',
	'Shadows',
	'Lights',
	'Waves',
	'Pulse',
	'Memories',
	'Journey',
	'Requiem',
	'Systems',
	'Motion',
	'Dust'
];
const artistPrefixes = ['The', 'DJ', 'Project', 'MC', ''];

/** Listed track counts say 10 whatever the album holds: demo data never claimed to be consistent. */
const LISTED_TRACK_TOTAL = 10;
const DAY_MS = 24 * 60 * 60 * 1000;

export type DemoAlbum = Pick<
	AlbumRecord,
	| 'albumId'
	| 'libraryId'
	| 'libraryIds'
	| 'sourceId'
	| 'sourceIds'
	| 'artistId'
	| 'albumartist'
	| 'title'
	| 'year'
	| 'disks'
	| 'format'
	| 'type'
	| 'types'
	| 'status'
	| 'musicbrainz'
	| 'media'
	| 'composers'
	| 'conductors'
	| 'performers'
	| 'tracks'
	| 'updatedAt'
	| 'createdAt'
>;

export type DemoTrack = Pick<
	TrackRecord,
	| 'trackId'
	| 'sourceTrackId'
	| 'title'
	| 'albumId'
	| 'album'
	| 'artistId'
	| 'artist'
	| 'disk'
	| 'track'
	| 'duration'
> & { href: string };

export interface DemoData {
	artists: ArtistRecord[];
	albums: DemoAlbum[];
	tracks: DemoTrack[];
}

/** Uniform over the whole numbers a..b, both included. */
export function randomInt(a: number, b: number): number {
	return a + Math.floor(Math.random() * (b - a + 1));
}

function pick<T>(list: readonly T[]): T {
	return list[randomInt(0, list.length - 1)];
}

const twoWords = () => `${pick(adjectives)} ${pick(nouns)}`;

function makeArtist(): ArtistRecord {
	return { artistId: nanoid(), name: `${pick(artistPrefixes)} ${twoWords()}`.trim() };
}

function makeAlbum(artist: ArtistRecord, k: number, trackCount: number, now: number): DemoAlbum {
	const sourceId = nanoid();
	const timestamp = new Date(now - k * DAY_MS).toISOString();
	return {
		albumId: nanoid(),
		libraryId: DEMO_LIBRARY_ID,
		libraryIds: [DEMO_LIBRARY_ID],
		sourceId,
		sourceIds: [sourceId],
		artistId: artist.artistId,
		albumartist: artist.name,
		title: twoWords(),
		year: randomInt(1980, 2024),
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
		tracks: trackCount,
		updatedAt: timestamp,
		createdAt: timestamp
	};
}

function makeTrack(album: DemoAlbum, artist: ArtistRecord, n: number): DemoTrack {
	return {
		trackId: nanoid(),
		sourceTrackId: nanoid(),
		title: `${twoWords()} (Part ${n})`,
		albumId: album.albumId,
		album: album.title,
		artistId: artist.artistId,
		artist: artist.name,
		href: `demo://${album.albumId}/${n}`,
		disk: { no: 1, of: 1 },
		track: { no: n, of: LISTED_TRACK_TOTAL },
		duration: randomInt(120, 480)
	};
}

export function generateDemoData({
	artistCount = 10,
	albumsPerArtist = 3
}: { artistCount?: number; albumsPerArtist?: number } = {}): DemoData {
	const data: DemoData = { artists: [], albums: [], tracks: [] };
	const now = Date.now();
	for (let i = 0; i < artistCount; i++) {
		const artist = makeArtist();
		data.artists.push(artist);
		const albumCount = randomInt(1, albumsPerArtist);
		for (let k = 0; k < albumCount; k++) {
			const album = makeAlbum(artist, k, randomInt(4, 12), now);
			data.albums.push(album);
			for (let n = 1; n <= album.tracks; n++) data.tracks.push(makeTrack(album, artist, n));
		}
	}
	return data;
}
