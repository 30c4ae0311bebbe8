// Feature flags: defaults, the merge over a stored record, a corrupt entry, and saving.
import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
	localStorage.clear();
	vi.restoreAllMocks();
});

/** A fresh page load of the flags module over what local storage holds now. */
async function load(stored?: string) {
	if (stored !== undefined) localStorage.setItem('features', stored);
	vi.resetModules();
	return import('./features.svelte');
}

const defaults = {
	playbackHistory: { enabled: true, threshold: 40, maxEntries: 20000 },
	musicbrainz: { enabled: true, flow: 'manual' }
};

describe('loading the flags', () => {
	it.each([
		['no entry', undefined, defaults],
		[
			'a group with only some fields',
			'{"playbackHistory":{"enabled":false}}',
			{ ...defaults, playbackHistory: { enabled: false, threshold: 40, maxEntries: 20000 } }
		],
		[
			'extra fields and an unknown group',
			'{"musicbrainz":{"flow":"automatic","beta":1},"gone":{"enabled":true}}',
			{ ...defaults, musicbrainz: { enabled: true, flow: 'automatic', beta: 1 } }
		],
		['a text that is not JSON', '{"playbackHistory":', defaults],
		['JSON that is not a record of groups', '"features"', defaults],
		['a group that is not a record', '{"playbackHistory":5}', defaults]
	])('with %s', async (_, stored, expected) => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { FeatureSettings } = await load(stored);
		expect(JSON.parse(JSON.stringify(FeatureSettings))).toEqual(expected);
	});

	it('reads the defaults and writes nothing until the first change', async () => {
		const { FeatureSettings, isFeatureEnabled } = await load();
		expect(isFeatureEnabled('musicbrainz')).toBe(true);
		expect(FeatureSettings.playbackHistory.threshold).toBe(40);
		expect(localStorage.getItem('features')).toBeNull();
	});
});

describe('changing the flags', () => {
	it('toggles twice back to the first value and stores both groups in full', async () => {
		const { FeatureSettings, toggleFeature } = await load();
		toggleFeature('playbackHistory');
		expect(FeatureSettings.playbackHistory.enabled).toBe(false);
		toggleFeature('playbackHistory');
		expect(FeatureSettings.playbackHistory.enabled).toBe(true);
		expect(JSON.parse(localStorage.getItem('features')!)).toEqual(defaults);
	});

	it('merges a patch into its group and saves it', async () => {
		const { updateFeature } = await load();
		updateFeature('playbackHistory', { threshold: 75 });
		expect(JSON.parse(localStorage.getItem('features')!).playbackHistory).toEqual({
			enabled: true,
			threshold: 75,
			maxEntries: 20000
		});
	});

	it.each([
		['updateFeature', (m: Awaited<ReturnType<typeof load>>) => m.updateFeature('nope' as never, {} as never)],
		['toggleFeature', (m: Awaited<ReturnType<typeof load>>) => m.toggleFeature('nope' as never)]
	])('%s of an unknown group fails with a type error and saves nothing', async (_, change) => {
		const module = await load();
		expect(() => change(module)).toThrow(TypeError);
		expect(localStorage.getItem('features')).toBeNull();
	});

	it.each([
		['nope', false],
		['musicbrainz', true]
	])('isFeatureEnabled of %s is %s', async (group, enabled) => {
		expect((await load()).isFeatureEnabled(group)).toBe(enabled);
	});

	it('is false for a group whose enabled is truthy but not true', async () => {
		const { isFeatureEnabled } = await load('{"musicbrainz":{"enabled":1}}');
		expect(isFeatureEnabled('musicbrainz')).toBe(false);
	});
});
