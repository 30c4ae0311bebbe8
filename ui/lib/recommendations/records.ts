// What one similar-album run leaves behind: the rows of the recommendations table and their fixed values.
import type { Table } from 'dexie';
import { db } from '$lib/db/database';

export const RECOMMENDATION_STRATEGY = 'three-queries-local-mix';
export const RECOMMENDATION_STATUS = 'completed';

export type QueryLabel = 'discovery-period' | 'discovery-genre' | 'discovery-regional' | 'discovery-classic';

export interface RecommendationQuery {
	label: QueryLabel;
	query: string;
}

export interface SeedItem {
	id: string;
	type: 'album';
	/** "<title> by <albumartist>" */
	label: string;
}

export interface RecommendedAlbum {
	mbid: string;
	title: string;
	artist: string;
	/** The first four characters of the first release date; empty when the service gives none. */
	year: string;
	origins: QueryLabel[];
}

export interface Recommendation {
	id?: number;
	date: string;
	seedItemId: string;
	seedItemType: 'album';
	seedItem: SeedItem;
	mbQueries: RecommendationQuery[];
	finalList: RecommendedAlbum[];
	strategy: typeof RECOMMENDATION_STRATEGY;
	status: typeof RECOMMENDATION_STATUS;
}

/** The table under these row shapes; the database module's own row type reads the year as a number. */
export const recommendationsTable = db.recommendations as unknown as Table<Recommendation, number>;
