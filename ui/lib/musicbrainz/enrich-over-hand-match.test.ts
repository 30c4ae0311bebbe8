// A running enrichment against the loopback stand-in meets a hand match made while it runs: the album the
// user matched meanwhile keeps the user's release, on the album and on its tracks, and takes no error of a
// lookup of its former release.
import 'fake-indexeddb/auto';
import { beforeEach, expect, it, vi } from 'vitest';
import { getAlbum, putAlbum } from '$lib/db/albums';
import { db } from '$lib/db/database';
import { album, track } from '$lib/db/test-rows';
import { listAlbumTracks } from '$lib/db/tracks';
import { clearAllTables } from '$lib/db/whole';
import { applyMusicBrainzRelease } from './apply';
import { enrichLibraryAlbums } from './enrich';
import { useMusicBrainzStandIn } from './test-stand-in';

const harbourLights = '44cfb0cc-d350-498e-8ddb-bd1aa54a91da';
const remaster = '4482a5f1-e02b-454c-a1aa-d52456c556e4';
const firstPressing = 'd2779f4a-bbe8-482c-917d-8b2ec6b0f521';
const quietOrchard = 'fd8b88be-687d-4f0c-bb07-e0a44358c9e0';
const quietOrchardRelease = '214e2c48-3ae5-4acc-8dc5-82e24919c364';

const standIn = useMusicBrainzStandIn();
beforeEach(async () => {
	await clearAllTables();
	vi.spyOn(console, 'debug').mockImplementation(() => {});
});

const tagged = (albumId: string, releaseGroupId: string, releaseId: string, matchedAt: string) =>
	album(albumId, {
		musicbrainz_releasegroupid: releaseGroupId,
		musicbrainz_albumid: releaseId,
		musicbrainz: { status: 'tagged', source: 'file', matchedAt }
	});

it.each([
	['the service answers', () => {}],
	['the service fails the lookup of the former release', () => standIn.fail(1, 404)]
])(
	'leaves the release the user picked while it ran on an album it had listed, when %s',
	async (_, then) => {
		await putAlbum(tagged('orchard', quietOrchard, quietOrchardRelease, '2024-01'));
		await putAlbum(tagged('harbour', harbourLights, remaster, '2024-02'));
		await db.tracks.bulkPut(
			['Low Tide', 'Intro', 'North Wind'].map((title, i) =>
				track(`h${i + 1}`, 'harbour', { title, track: { no: i + 1, of: 3 } })
			)
		);

		const enrichment = enrichLibraryAlbums({ libraryId: 'lib-a' });
		expect((await enrichment.next()).value).toMatchObject({ albumId: 'orchard', total: 2 });
		// In the pause before the enrichment reaches it, the user picks another release on the matching screens.
		await applyMusicBrainzRelease({
			albumId: 'harbour',
			releaseGroupId: harbourLights,
			releaseId: firstPressing
		});
		const picked = (await getAlbum('harbour'))!.musicbrainz;
		then();
		for await (const progress of enrichment) void progress;

		expect(await getAlbum('harbour')).toMatchObject({
			id: firstPressing,
			musicbrainz_albumid: firstPressing,
			disks: 1,
			musicbrainz: picked
		});
		expect((await getAlbum('harbour'))!.musicbrainz.enrichError).toBeUndefined();
		const tracks = await listAlbumTracks({ albumId: 'harbour' });
		expect(tracks.map((t) => t.musicbrainz_albumid)).toEqual([firstPressing, firstPressing, firstPressing]);
		expect((await getAlbum('orchard'))?.musicbrainz_albumid).toBe(quietOrchardRelease);
	},
	20_000
);
