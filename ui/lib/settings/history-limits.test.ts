// The play-history fields of the advanced settings: each typed text, the value kept and what "features" holds.
import { afterEach, describe, expect, it } from 'vitest';
import { FeatureSettings } from '$lib/platform/features.svelte';
import { commitHistoryField, type HistoryField } from './history-limits';

afterEach(() => {
	localStorage.clear();
	Object.assign(FeatureSettings.playbackHistory, { threshold: 40, maxEntries: 20000 });
});

describe('committing a play-history field', () => {
	it.each<[HistoryField, string, number]>([
		['threshold', '150', 100],
		['threshold', '0', 1],
		['threshold', '', 1],
		['threshold', '-5', 1],
		['threshold', 'abc', 1],
		['threshold', '1', 1],
		['threshold', '100', 100],
		['threshold', '55', 55],
		['maxEntries', '30', 100],
		['maxEntries', '99999', 25000],
		['maxEntries', '', 100],
		['maxEntries', '100', 100],
		['maxEntries', '25000', 25000],
		['maxEntries', '5000', 5000]
	])('%s typed as "%s" keeps %d', (field, text, kept) => {
		expect(commitHistoryField(field, text)).toBe(kept);
		const stored = JSON.parse(localStorage.getItem('features')!);
		expect(stored.playbackHistory[field]).toBe(kept);
		expect(FeatureSettings.playbackHistory[field]).toBe(kept);
	});

	it('changes only the one field and keeps the other groups whole', () => {
		commitHistoryField('maxEntries', '99999');
		expect(JSON.parse(localStorage.getItem('features')!)).toEqual({
			playbackHistory: { enabled: true, threshold: 40, maxEntries: 25000 },
			musicbrainz: { enabled: true, flow: 'manual' }
		});
	});
});
