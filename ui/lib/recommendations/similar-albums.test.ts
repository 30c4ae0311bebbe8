// Similar-album runs against the loopback MusicBrainz stand-in: the searches sent at the gate's pace, the
// merged and ranked record they leave, and searches that fail in part or all together.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { clearAllTables } from '$lib/db/whole';
import { recommendSimilarAlbums } from './similar-albums';
import { folkSeed, useMusicBrainzStandIn } from '$lib/musicbrainz/test-stand-in';
import {
	getLatestRecommendation,
	isRecommendationBuilding,
	markRecommendationBuilding
} from './store.svelte';

const standIn = useMusicBrainzStandIn();
beforeEach(() => clearAllTables());
afterEach(() => vi.restoreAllMocks());

const sentSince = (before: number) => standIn.requests.slice(before);

it('sends the three searches one a second and stores the merged albums, most-found first', async () => {
	const before = standIn.requests.length;
	markRecommendationBuilding('a1');
	const stored = await recommendSimilarAlbums(folkSeed);
	const sent = sentSince(before);
	expect(sent.map(({ path, query }) => [path, query])).toEqual(
		stored.mbQueries.map(({ query }) => ['/ws/2/release-group', { fmt: 'json', query, limit: '20' }])
	);
	expect(stored.mbQueries.map(({ label }) => label)).toEqual([
		'discovery-period',
		'discovery-regional',
		'discovery-classic'
	]);
	for (let i = 1; i < sent.length; i++) expect(sent[i].at - sent[i - 1].at).toBeGreaterThanOrEqual(990);
	expect(stored.finalList).toEqual([
		{
			mbid: '44cfb0cc-d350-498e-8ddb-bd1aa54a91da',
			title: 'Harbour Lights',
			artist: 'Marlow Finch',
			year: '1999',
			origins: ['discovery-period', 'discovery-regional', 'discovery-classic']
		},
		{
			mbid: 'fd8b88be-687d-4f0c-bb07-e0a44358c9e0',
			title: 'Quiet Orchard',
			artist: 'Elsa Varden',
			year: '2011',
			origins: ['discovery-regional', 'discovery-classic']
		}
	]);
	expect(await getLatestRecommendation('a1')).toEqual(stored);
	expect(isRecommendationBuilding('a1')).toBe(false);
});

it('keeps the release groups of the album artist out', async () => {
	const stored = await recommendSimilarAlbums({ ...folkSeed, albumartist: 'Marlow Finch' });
	expect(stored.finalList.map(({ title }) => title)).toEqual(['Quiet Orchard']);
});

it('stores what the answering search found when the others fail, and warns of the failures', async () => {
	const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
	standIn.fail(2, 500);
	const stored = await recommendSimilarAlbums({ ...folkSeed, genre: 'rock' });
	expect(stored.finalList).toEqual([]);
	expect(await getLatestRecommendation('a1')).toEqual(stored);
	expect(warn).toHaveBeenCalledWith('[reco] 2/3 failed', expect.any(Array));
});

it('fails with the first search error when every search fails, storing nothing', async () => {
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	standIn.fail(3, 400);
	markRecommendationBuilding('a1');
	await expect(recommendSimilarAlbums(folkSeed)).rejects.toThrow('HTTP 400');
	expect(await getLatestRecommendation('a1')).toBeUndefined();
	expect(isRecommendationBuilding('a1')).toBe(true);
});
