// Similar albums of one album of the library: release-group searches of MusicBrainz, merged by release
// group, ranked by how many searches found each, and saved as one recommendation.
import { mapAsync, pipeAsync } from '$lib/platform/flow';
import { MusicBrainzClient } from '$lib/musicbrainz/client';
import { buildRecommendationQueries, seedItemOf, type SeedAlbum } from './queries';
import {
	RECOMMENDATION_STATUS,
	RECOMMENDATION_STRATEGY,
	type QueryLabel,
	type Recommendation,
	type RecommendationQuery,
	type RecommendedAlbum,
	type SeedItem
} from './records';
import { addRecommendation, clearRecommendationBuilding } from './store.svelte';

const finalListSize = 20;

export interface ReleaseGroup {
	id: string;
	title: string;
	'first-release-date'?: string;
	'artist-credit'?: { name: string }[];
}

async function searchReleaseGroups(query: string): Promise<ReleaseGroup[]> {
	const answer = await MusicBrainzClient<{ 'release-groups'?: ReleaseGroup[] }>('/release-group', {
		query,
		limit: finalListSize
	});
	return answer.data['release-groups'] ?? [];
}

interface Run {
	seedItem: SeedItem;
	mbQueries: RecommendationQuery[];
	candidates: { group: ReleaseGroup; label: QueryLabel }[];
	merged: RecommendedAlbum[];
	finalList: RecommendedAlbum[];
}

async function runSearches(run: Run): Promise<Run> {
	const { results, errors } = await mapAsync(
		run.mbQueries,
		async ({ label, query }) => {
			const groups = await searchReleaseGroups(query);
			return groups.map((group) => ({ group, label }));
		},
		{ strategy: 'collect' }
	);
	if (errors.length > 0) {
		console.warn(`[reco] ${errors.length}/${run.mbQueries.length} failed`, errors);
		if (results.length === 0) throw errors[0].error;
	}
	return { ...run, candidates: results.flat() };
}

export function mergeCandidates(candidates: Run['candidates']): RecommendedAlbum[] {
	const byMbid = new Map<string, RecommendedAlbum>();
	for (const { group, label } of candidates) {
		const known = byMbid.get(group.id);
		if (known) {
			if (!known.origins.includes(label)) known.origins.push(label);
			continue;
		}
		byMbid.set(group.id, {
			mbid: group.id,
			title: group.title,
			artist: group['artist-credit']?.[0]?.name ?? '',
			year: group['first-release-date']?.slice(0, 4) ?? '',
			origins: [label]
		});
	}
	return [...byMbid.values()];
}

/** Most searches first; among equals a fresh cryptographic shuffle, so each refresh can show others. */
export function rankAlbums(albums: RecommendedAlbum[]): RecommendedAlbum[] {
	const shuffled = [...albums];
	const random = crypto.getRandomValues(new Uint32Array(shuffled.length));
	for (let i = shuffled.length - 1; i > 0; i--) {
		const j = random[i] % (i + 1);
		[shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
	}
	return shuffled.sort((a, b) => b.origins.length - a.origins.length).slice(0, finalListSize);
}

async function save({ seedItem, mbQueries, finalList }: Run): Promise<Recommendation> {
	const stored = await addRecommendation({
		date: new Date().toISOString(),
		seedItemId: seedItem.id,
		seedItemType: 'album',
		seedItem,
		mbQueries,
		finalList,
		strategy: RECOMMENDATION_STRATEGY,
		status: RECOMMENDATION_STATUS
	});
	clearRecommendationBuilding(seedItem.id);
	return stored;
}

const pipeline = pipeAsync(
	(album: SeedAlbum): Run => ({
		seedItem: seedItemOf(album),
		mbQueries: buildRecommendationQueries(album),
		candidates: [],
		merged: [],
		finalList: []
	}),
	runSearches,
	(run: Run): Run => ({ ...run, merged: mergeCandidates(run.candidates) }),
	(run: Run): Run => ({ ...run, finalList: rankAlbums(run.merged) }),
	save
);

/** The caller marks the album as building; the run clears the mark once its record is stored. */
export async function recommendSimilarAlbums(album: SeedAlbum): Promise<Recommendation> {
	return (await pipeline(album)) as Recommendation;
}
