// Saved recommendations of albums and the albums whose recommendations are being built right now.
import { SvelteSet } from 'svelte/reactivity';
import { db } from '$lib/db/database';
import type { Recommendation } from './records';

/** Held in memory only: a build cut short by a reload leaves no album marked. */
const building = new SvelteSet<string>();

export async function addRecommendation(record: Omit<Recommendation, 'id'>): Promise<Recommendation> {
	const id = await db.recommendations.add(record);
	return { ...record, id };
}

/** The newest row by date; among rows of the same date the one added last. */
export async function getLatestRecommendation(seedItemId: string): Promise<Recommendation | undefined> {
	const rows = await db.recommendations.where('seedItemId').equals(seedItemId).toArray();
	return rows.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)).at(-1);
}

export function markRecommendationBuilding(albumId: string): void {
	building.add(albumId);
}

export function clearRecommendationBuilding(albumId: string): void {
	building.delete(albumId);
}

export function isRecommendationBuilding(albumId: string): boolean {
	return building.has(albumId);
}

export function isAnyRecommendationBuilding(): boolean {
	return building.size > 0;
}
