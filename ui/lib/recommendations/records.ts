// What one similar-album run leaves behind: the row shapes of the recommendations table and their fixed values.
import type { Recommendation, RecommendedAlbum } from '$lib/db/records';

export type { Recommendation, RecommendedAlbum };

export const RECOMMENDATION_STRATEGY = 'three-queries-local-mix';
export const RECOMMENDATION_STATUS = 'completed';
export const SEED_ITEM_TYPE = 'album';

export type QueryLabel = 'discovery-period' | 'discovery-genre' | 'discovery-regional' | 'discovery-classic';

export interface RecommendationQuery {
	label: QueryLabel;
	query: string;
}

export type SeedItem = Recommendation['seedItem'];

/** "<title> by <albumartist>", the label under which a run names its album. */
export function seedItemLabel({ title, albumartist }: { title: string; albumartist: string }): string {
	return `${title} by ${albumartist}`;
}
