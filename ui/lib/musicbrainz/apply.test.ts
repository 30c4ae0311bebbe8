// Applying a release against the loopback stand-in onto an album in a real (in-memory) database: the album's
// release facts, classification and genre, the paired tracks, and the cover left to be fetched again.
import 'fake-indexeddb/auto';
import { beforeEach, expect, it } from 'vitest';
import { getAlbum, putAlbum } from '$lib/db/albums';
import { getCover, markCoverAvailable } from '$lib/db/covers';
import { db } from '$lib/db/database';
import { album, track } from '$lib/db/test-rows';
import { listAlbumTracks } from '$lib/db/tracks';
import { clearAllTables } from '$lib/db/whole';
import { applyMusicBrainzRelease } from './apply';
import { useMusicBrainzStandIn } from './test-stand-in';

const harbourLights = '44cfb0cc-d350-498e-8ddb-bd1aa54a91da';
const remaster = '4482a5f1-e02b-454c-a1aa-d52456c556e4';
const quietOrchard = 'fd8b88be-687d-4f0c-bb07-e0a44358c9e0';

useMusicBrainzStandIn();
beforeEach(async () => {
	await clearAllTables();
});

const local = (trackId: string, disk: number, no: number, title: string, fields = {}) =>
	track(trackId, 'a1', { title, disk: { no: disk, of: null }, track: { no, of: 12 }, ...fields });

it('writes the release, its classification and genre, and the tracks that pair', async () => {
	await putAlbum(
		album('a1', {
			title: 'harbour lights (tags)',
			albumartist: 'Marlow Finch',
			edition: 'limited',
			musicbrainz: { status: 'tagged', source: 'file', matchedAt: '2024-01-01', enrichError: 'HTTP 500' }
		})
	);
	await db.tracks.bulkPut([
		local('l1', 1, 1, 'low tide (demo)'),
		local('l2', 1, 9, 'INTRO'),
		local('l3', 2, 1, 'Reprise', { performer: ['Marlow Finch', 'Ada Quill'] }),
		local('l4', 3, 3, 'Hidden Track')
	]);
	await markCoverAvailable('a1', ['a1-cover.jpg']);

	const result = (await applyMusicBrainzRelease({
		albumId: 'a1',
		releaseGroupId: harbourLights,
		releaseId: remaster
	}))!;
	expect(result).toMatchObject({ albumId: 'a1', tracksUpdated: 3 });

	const stored = (await getAlbum('a1'))!;
	expect(stored).toMatchObject({
		title: 'Harbour Lights',
		id: remaster,
		date: '2003-05-12',
		country: 'GB',
		barcode: '5021456123457',
		packaging: 'Jewel Case',
		format: 'lp',
		type: 'studio',
		types: ['studio'],
		status: 'official',
		media: 'optical',
		performers: ['Ada Quill'],
		genre: 'pop',
		styles: ['chamber pop'],
		disks: 2,
		musicbrainz_releasegroupid: harbourLights,
		musicbrainz_albumid: remaster,
		musicbrainz_albumartistid: [
			'825ecb1c-0ea1-455f-9b5d-bc9912048a24',
			'0bb79c53-bd89-4a23-b81f-94bba6c3916c'
		],
		musicbrainz: { status: 'matched', source: 'api', matchedAt: result.matchedAt },
		updatedAt: result.matchedAt
	});
	expect(stored.edition).toBeUndefined();
	expect(stored.musicbrainz.enrichError).toBeUndefined();

	const tracks = Object.fromEntries((await listAlbumTracks({ albumId: 'a1' })).map((t) => [t.trackId, t]));
	expect(tracks.l1).toMatchObject({
		title: 'Low Tide',
		disk: { no: 1, of: 2 },
		track: { no: 1, of: 12 },
		musicbrainz_recordingid: '877c284d-dbe3-4a4d-ae17-c6e51276d028',
		musicbrainz_trackid: '24356c6e-3f88-46f8-b197-eaadf3af998d',
		musicbrainz_albumid: remaster,
		musicbrainz_releasegroupid: harbourLights
	});
	expect(tracks.l2).toMatchObject({ title: 'Intro', track: { no: 2, of: 12 } });
	expect(tracks.l3).toMatchObject({ title: 'Harbour Lights (Reprise)', disk: { no: 2, of: 2 } });
	expect(tracks.l4).toMatchObject({ title: 'Hidden Track', disk: { no: 3, of: null } });
	expect(tracks.l4.musicbrainz_recordingid).toBeUndefined();
	expect(await getCover('a1')).toBeUndefined();
}, 15_000);

it('takes the genre from the tags when the group has no genres, and its types from the group', async () => {
	await putAlbum(album('a1', { albumartist: 'Elsa Varden' }));
	await db.tracks.bulkPut([local('l1', 1, 1, 'First Frost')]);
	await applyMusicBrainzRelease({
		albumId: 'a1',
		releaseGroupId: quietOrchard,
		releaseId: '214e2c48-3ae5-4acc-8dc5-82e24919c364'
	});
	expect(await getAlbum('a1')).toMatchObject({
		format: 'ep',
		type: 'live',
		types: ['live'],
		genre: 'folk-world',
		styles: ['acoustic'],
		packaging: 'Digipak',
		disks: 1
	});
}, 15_000);

it('refuses a release of another group and writes nothing', async () => {
	const before = album('a1', { musicbrainz: { status: 'tagged', source: 'file', matchedAt: '' } });
	await putAlbum(before);
	await markCoverAvailable('a1', ['a1-cover.jpg']);
	await expect(
		applyMusicBrainzRelease({
			albumId: 'a1',
			releaseGroupId: quietOrchard,
			releaseId: remaster
		})
	).rejects.toThrow(`Release ${remaster} not found in group ${quietOrchard}`);
	expect(await getAlbum('a1')).toEqual(before);
	expect((await getCover('a1'))?.status).toBe('available');
}, 15_000);

it('notes the ids the files’ tags gave, which a match made again over it keeps', async () => {
	const tagged = {
		musicbrainz_albumartistid: ['825ecb1c-0ea1-455f-9b5d-bc9912048a24'],
		musicbrainz_albumid: 'd2779f4a-bbe8-482c-917d-8b2ec6b0f521',
		musicbrainz_releasegroupid: harbourLights
	};
	await putAlbum(
		album('a1', { ...tagged, musicbrainz: { status: 'tagged', source: 'file', matchedAt: '' } })
	);
	for (const releaseId of [remaster, tagged.musicbrainz_albumid, remaster]) {
		await applyMusicBrainzRelease({ albumId: 'a1', releaseGroupId: harbourLights, releaseId });
		expect((await getAlbum('a1'))!.musicbrainz).toMatchObject({ source: 'api', tagIds: tagged });
	}
}, 30_000);

it('notes the title the tags gave each track it titles anew, which a match made again over it keeps', async () => {
	await putAlbum(album('a1', { title: 'harbour lights (tags)', albumartist: 'Marlow Finch' }));
	await db.tracks.bulkPut([local('l1', 1, 1, 'low tide (demo)'), local('l4', 3, 3, 'Hidden Track')]);
	for (const releaseId of [remaster, remaster]) {
		await applyMusicBrainzRelease({ albumId: 'a1', releaseGroupId: harbourLights, releaseId });
		const tracks = Object.fromEntries((await listAlbumTracks({ albumId: 'a1' })).map((t) => [t.trackId, t]));
		expect(tracks.l1).toMatchObject({ title: 'Low Tide', taggedTitle: 'low tide (demo)' });
		expect(tracks.l4.taggedTitle).toBeUndefined();
	}
}, 30_000);
