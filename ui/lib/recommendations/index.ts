// The recommendation services the album screen and the app shell call.
export {
	addRecommendation,
	getLatestRecommendation,
	markRecommendationBuilding,
	clearRecommendationBuilding,
	isRecommendationBuilding,
	isAnyRecommendationBuilding
} from './store.svelte';
export { recommendSimilarAlbums } from './similar-albums';
export type { Recommendation, RecommendedAlbum, RecommendationQuery, SeedItem } from './records';
