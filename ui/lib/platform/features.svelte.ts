// Feature flags kept in local storage under "features", merged over their defaults at page load.
import { getJSON, setJSON } from './storage';

const defaults = {
	playbackHistory: { enabled: true, threshold: 40, maxEntries: 20000 },
	musicbrainz: { enabled: true, flow: 'manual' as 'manual' | 'automatic' }
};

type Defaults = typeof defaults;
export type FeatureGroup = keyof Defaults;
export type FeatureRecord = { [G in FeatureGroup]: Defaults[G] & Record<string, unknown> };

const storageKey = 'features';

/** The defaults with each stored group laid over its own; groups the defaults do not know are dropped. */
export function loadFeatures(): FeatureRecord {
	const stored = getJSON<Record<string, unknown>>(storageKey) ?? {};
	const groups = Object.entries(defaults).map(([group, fields]) => {
		const saved = stored[group];
		const overlay = typeof saved === 'object' && saved !== null && !Array.isArray(saved) ? saved : {};
		return [group, { ...fields, ...overlay }];
	});
	return Object.fromEntries(groups) as FeatureRecord;
}

export const FeatureSettings: FeatureRecord = $state(loadFeatures());

export function isFeatureEnabled(group: string): boolean {
	return Object.hasOwn(FeatureSettings, group) && FeatureSettings[group as FeatureGroup].enabled === true;
}

export function updateFeature<G extends FeatureGroup>(group: G, patch: Partial<FeatureRecord[G]>): void {
	if (!Object.hasOwn(defaults, group)) throw new TypeError(`Unknown feature group: ${group}`);
	Object.assign(FeatureSettings[group], patch);
	setJSON(storageKey, $state.snapshot(FeatureSettings));
}

export function toggleFeature(group: FeatureGroup): void {
	updateFeature(group, { enabled: !FeatureSettings[group]?.enabled });
}
