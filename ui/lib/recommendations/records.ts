// The fixed values of what one similar-album run leaves behind; the row shapes are the database's own.
import type { Recommendation } from '$lib/db/records';

export type {
	QueryLabel,
	Recommendation,
	RecommendationQuery,
	RecommendedAlbum,
	SeedItem
} from '$lib/db/records';

export const RECOMMENDATION_STRATEGY: Recommendation['strategy'] = 'three-queries-local-mix';
export const RECOMMENDATION_STATUS: Recommendation['status'] = 'completed';
