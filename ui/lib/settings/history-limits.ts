// The play-history fields the advanced settings screen edits, held within the bounds that screen accepts.
import { updateFeature } from '$lib/platform/features.svelte';

export const historyLimits = {
	threshold: { min: 1, max: 100 },
	maxEntries: { min: 100, max: 25000 }
} as const;

export type HistoryField = keyof typeof historyLimits;

/** The field's text as a number within its bounds; an empty or unreadable text counts as 0. */
export function clampHistoryField(field: HistoryField, text: string): number {
	const { min, max } = historyLimits[field];
	const value = Number(text);
	return Math.min(max, Math.max(min, Number.isFinite(value) ? value : 0));
}

/** Stores the clamped value of the one field and returns it, so the field can show what was kept. */
export function commitHistoryField(field: HistoryField, text: string): number {
	const value = clampHistoryField(field, text);
	updateFeature('playbackHistory', { [field]: value });
	return value;
}
