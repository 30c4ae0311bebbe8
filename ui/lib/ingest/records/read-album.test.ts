import { join } from 'node:path';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { TrackRecord } from '$lib/db/records';
import { hashId } from '$lib/platform/hash-id';
import { installFakeHost } from '$lib/platform/native/fake-host';
import { bridgeNativeHttp, nativeHttpMessages } from '$lib/platform/native/test-http';
import type { FolderTrackItem } from '../folder-entries';
import { nativeFileCommands, nativeFileHeads, tagFixtures } from '../tags/test-sources';
import { musicbrainzTagStatus } from './album-builder';
import { collectArtists } from './artists';
import { cleanLyrics, pickLyrics } from './lyrics-text';
import { readAlbum } from './read-album';
import { UnreadableFolderError } from './unreadable-folder';
import { leadingNumber, parseTrack, plainTrackId } from './track-builder';

let fixtures: string;

beforeAll(() => {
	fixtures = tagFixtures();
	installFakeHost(nativeHttpMessages);
	bridgeNativeHttp(nativeFileCommands);
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

function folder(name: string, files: string[]) {
	const path = join(fixtures, name);
	const items: FolderTrackItem[] = files.map((file) => ({
		id: `${path}/${file}`,
		title: file,
		href: `file://${path}/${file}`,
		sourceRef: `${path}/${file}`,
		sourceTrackId: `${path}/${file}`,
		sourceType: 'filesystem'
	}));
	return { items, context: { sourceId: `filesystem::filesystem-1::${path}`, libraryId: 'filesystem-1' } };
}

describe('readAlbum', () => {
	it('builds the album, its tracks, artists and lyrics from the files, and a placeholder for WAV', async () => {
		const { items, context } = folder('album', ['01.flac', '02.flac', '03.flac', '04.wav']);
		const { album, tracks, artists, lyrics, errors } = await readAlbum({ items, context });

		const owls = hashId('The Owls', 'artist');
		expect(album).toMatchObject({
			albumId: hashId('The Owls-Nights', 'album'),
			indexType: 'album',
			title: 'Nights',
			albumartist: 'The Owls',
			albumArtistId: owls,
			artistId: owls,
			format: 'lp',
			type: 'studio',
			genre: 'jazz-blues',
			styles: [],
			disks: 1,
			year: 2001,
			tracks: 4,
			libraryIds: ['filesystem-1'],
			sourceIds: [context.sourceId],
			musicbrainz: { status: 'none', matchedAt: '' }
		});
		expect(album.createdAt).toBe(album.updatedAt);
		expect(album).not.toHaveProperty('artist');
		expect(album.duration).toBe(tracks.reduce((sum, t) => sum + t.duration, 0));

		expect(tracks.map((t) => [t.title, t.track.no, t.albumId])).toEqual([
			['Interlude', 1, album.albumId],
			['Interlude', 2, album.albumId],
			['Duet', 3, album.albumId],
			['04', 0, album.albumId]
		]);
		// Both tracks called Interlude are kept; the first has the plain id.
		expect(tracks[0].trackId).toBe(hashId('The Owls-Nights-Interlude', 'track'));
		expect(new Set(tracks.map((t) => t.trackId)).size).toBe(4);
		expect(tracks[0]).toMatchObject({
			duration: 1,
			codec: 'FLAC',
			sampleRate: 44100,
			lossless: true,
			sourceId: context.sourceId
		});
		expect(Number.isInteger(tracks[0].bitRate) && tracks[0].bitRate > 16).toBe(true);
		for (const track of tracks) expect(track).not.toHaveProperty('albumartist');
		expect(tracks[3]).toMatchObject({
			container: 'WAV',
			codec: 'PCM',
			artistId: 'artist-390dcc1d',
			duration: 0
		});

		expect(artists).toEqual([
			{ artistId: owls, name: 'The Owls' },
			{
				artistId: 'artist-a1a1a1a1-0000-4000-8000-000000000001',
				name: 'A',
				musicbrainz_artistid: 'a1a1a1a1-0000-4000-8000-000000000001'
			},
			{ artistId: 'artist-390dcc1d', name: 'Unknown Artist' }
		]);
		expect(lyrics).toEqual([
			{ trackId: tracks[1].trackId, content: 'First line\nSecond line', language: 'en' }
		]);
		expect(errors).toEqual([]);
	});

	it('reads only the first tagged file in fast mode, and every WAV placeholder', async () => {
		const { items, context } = folder('album', ['01.flac', '02.flac', '03.flac', '04.wav']);
		const { album, tracks } = await readAlbum({ items, context, fast: true });
		expect(tracks.map((t) => t.title)).toEqual(['Interlude', '04']);
		expect(album.tracks).toBe(2);
	});

	it('reads in a whole read only the files a fast read did not, given what it kept, and builds the same album', async () => {
		const { items, context } = folder('album', ['01.flac', '02.flac', '03.flac', '04.wav']);
		// The records' times alone may differ between two reads.
		vi.useFakeTimers({ toFake: ['Date'] });
		const whole = await readAlbum({ items, context });
		const kept = new Map();
		await readAlbum({ items, context, fast: true, readBefore: kept });
		const opened: string[] = [];
		bridgeNativeHttp({
			...nativeFileCommands,
			'plugin:fs|read_file_heads': (args, body) => {
				opened.push(...(args.paths as string[]));
				return nativeFileHeads(args, body);
			}
		});
		try {
			expect(await readAlbum({ items, context, readBefore: kept })).toEqual(whole);
		} finally {
			bridgeNativeHttp(nativeFileCommands);
			vi.useRealTimers();
		}
		expect(opened).toEqual([items[1].sourceRef, items[2].sourceRef]);
	});

	it('gives two editions of one release group one album id; an id that is no UUID counts as none', async () => {
		const ids = [];
		for (const edition of ['first', 'second']) {
			const { items, context } = folder(`editions/${edition}`, ['01.flac']);
			const { album, tracks } = await readAlbum({ items, context });
			ids.push(album.albumId);
			expect(album.musicbrainz.status).toBe('partial');
			expect(tracks[0].trackId).toBe(
				hashId('The Owls-Nights (first edition)-Dawn'.replace('first', edition), 'track')
			);
		}
		expect(ids).toEqual([
			'album-0f0e0d0c-0b0a-4009-8807-060504030201',
			'album-0f0e0d0c-0b0a-4009-8807-060504030201'
		]);
	});

	it('collects the files that fail and reads the others', async () => {
		const { items, context } = folder('album', ['gone.flac', '01.flac']);
		const { tracks, errors } = await readAlbum({ items, context });
		expect(tracks.map((t) => t.title)).toEqual(['Interlude']);
		expect(errors).toEqual([{ source: items[0], message: expect.stringContaining('gone.flac') }]);
	});

	it('fails a folder from which nothing could be read, as a fast read whose first file fails, with each file’s reason', async () => {
		const { items, context } = folder('album', ['gone.flac', '01.flac']);
		const failure = `No tracks could be read for album: ${context.sourceId}`;
		const reasons = [{ sourceRef: items[0].sourceRef, message: expect.stringContaining('gone.flac') }];
		// Each read starts once the one before has been answered: a read started early would reject unheard.
		for (const [read, partial] of [
			[() => readAlbum({ items: items.slice(0, 1), context }), false],
			[() => readAlbum({ items, context, fast: true }), true]
		] as const) {
			const error = await read().catch((error: unknown) => error);
			expect(error).toBeInstanceOf(UnreadableFolderError);
			expect(error).toMatchObject({ message: failure, files: reasons, partial });
		}
	});

	it('names a folder of WAV files after the folder, by an unknown artist, without a year', async () => {
		const { items, context } = folder('album', ['04.wav']);
		const { album, tracks } = await readAlbum({ items, context });
		expect(album).toMatchObject({
			title: 'album',
			albumartist: 'Unknown Artist',
			albumArtistId: 'artist-390dcc1d',
			tracks: 1,
			musicbrainz: { status: 'none', matchedAt: '' }
		});
		expect(album).not.toHaveProperty('year');
		expect(tracks[0].trackId).toBe(hashId(items[0].sourceRef, 'track'));
	});
});

describe('track fields', () => {
	it.each([
		[3, 3],
		['3/12', 3],
		['07', 7],
		['x3', 0],
		[null, 0],
		[undefined, 0]
	])('the leading number of %j is %i', (value, number) => {
		expect(leadingNumber(value)).toBe(number);
	});

	it('hashes an absent album artist as "undefined", and uses a MusicBrainz track id only when it is a UUID', () => {
		expect(plainTrackId({ album: 'Best', title: 'Song' })).toBe(hashId('undefined-Best-Song', 'track'));
		expect(plainTrackId({ album: 'Best', title: 'Song', musicbrainz_trackid: 'abc' })).toBe(
			hashId('undefined-Best-Song', 'track')
		);
		const uuid = '12345678-1234-4234-8234-123456789abc';
		expect(plainTrackId({ musicbrainz_trackid: uuid })).toBe(`track-${uuid}`);
	});

	it('gives track artists without an id at their position a hash id, and one record per artist', () => {
		const track = (fields: Record<string, unknown>) => fields as unknown as TrackRecord;
		const { artists, albumArtist } = collectArtists([
			track({ albumartist: 'Band', artists: ['A', 'B'], musicbrainz_artistid: ['a1'] }),
			track({ artists: ['B'] })
		]);
		expect(albumArtist).toEqual({ artistId: hashId('Band', 'artist'), name: 'Band' });
		// "a1" is no UUID, so A is known by name only.
		expect(artists.map((a) => a.artistId)).toEqual([
			hashId('Band', 'artist'),
			hashId('A', 'artist'),
			hashId('B', 'artist')
		]);
		const uuid = '12345678-1234-4234-8234-123456789abc';
		const withId = collectArtists([
			track({ albumartist: 'Band', artists: ['A', 'B'], musicbrainz_artistid: [uuid] })
		]);
		expect(withId.artists.slice(1)).toEqual([
			{ artistId: `artist-${uuid}`, name: 'A', musicbrainz_artistid: uuid },
			{ artistId: hashId('B', 'artist'), name: 'B' }
		]);
	});

	it('fails an album whose first track names no album artist', () => {
		expect(() => collectArtists([{ title: 'x' } as unknown as TrackRecord])).toThrow(
			'Cannot generate an id from an empty source.'
		);
	});

	it.each<[string, Record<string, unknown>, string]>([
		[
			'tagged',
			{ musicbrainz_releasegroupid: 'g', musicbrainz_albumid: 'a', musicbrainz_albumartistid: ['x'] },
			'tagged'
		],
		['no album artist id', { musicbrainz_releasegroupid: 'g', musicbrainz_albumid: 'a' }, 'partial'],
		['an empty list only', { musicbrainz_artistid: [] }, 'none'],
		['already matched', { musicbrainz: { status: 'matched', source: 'api', matchedAt: 'T' } }, 'matched']
	])('the MusicBrainz status of %s', (_, tags, status) => {
		expect(musicbrainzTagStatus(tags).status).toBe(status);
	});
});

describe('lyrics', () => {
	const item = {
		href: 'file:///m/t.m4a',
		sourceType: 'filesystem',
		sourceRef: '/m/t.m4a',
		sourceTrackId: 't'
	} as const;
	const context = { sourceId: 'filesystem::filesystem-1::/m', libraryId: 'filesystem-1' };
	it.each([
		['[ar:Someone]\n[00:12.50]First line\n  [00:15]Second line', 'First line\nSecond line'],
		['[00:01]a\n[00:02]\n[00:03]\n[00:04]\n[00:05]b', 'a\n\nb'],
		['  plain\n\n\n\ntext  ', 'plain\n\n\n\ntext'],
		['', '']
	])('cleans %j', (text, clean) => {
		expect(cleanLyrics(text)).toBe(clean);
	});

	it('keeps every line of timed lyrics stored as text, whatever their stamps', async () => {
		const { items, context } = folder('lyrics', ['timed.ogg']);
		expect((await readAlbum({ items, context })).lyrics).toEqual([
			{ trackId: expect.any(String), content: 'First line\nSecond line', language: 'en' }
		]);
	});

	const timed = '[ar:Someone]\n[00:12.50]First line\n[00:15]Second line';
	it.each([
		['an MP4 file', { iTunes: [{ id: '©lyr', value: timed }] }],
		['an APE tag', { APEv2: [{ id: 'Lyrics', value: timed }] }],
		['a Vorbis comment', { vorbis: [{ id: 'UNSYNCEDLYRICS', value: timed }] }]
	])('takes the lyrics of %s from its raw text', (_, native) => {
		// The tag reader's own reading of such a text keeps only the lines stamped to the hundredth.
		const common = { artist: 'A', title: 'T', lyrics: [{ text: 'First line', syncText: [] }] };
		const { lyrics } = parseTrack({ common, format: {}, native } as never, item, context);
		expect(lyrics).toEqual({ content: 'First line\nSecond line', language: 'en' });
	});

	it('takes the lyrics of an ID3 frame as the tag reader gives them', () => {
		const common = { artist: 'A', title: 'T', lyrics: [{ text: 'la', language: 'it' }] };
		const native = { 'ID3v2.3': [{ id: 'USLT', value: { text: 'la', language: 'it' } }] };
		const { lyrics } = parseTrack({ common, format: {}, native } as never, item, context);
		expect(lyrics).toEqual({ content: 'la', language: 'it' });
	});

	it('picks the first entry with a text, in English unless it says otherwise', () => {
		expect(pickLyrics([{ text: '' }, { text: 'la', language: 'it' }])).toEqual({
			content: 'la',
			language: 'it'
		});
		expect(pickLyrics([{ text: 'la' }])).toEqual({ content: 'la', language: 'en' });
		expect(pickLyrics([{ text: '' }])).toBeUndefined();
		expect(pickLyrics([])).toBeUndefined();
	});
});
