// Service addresses: the compiled-in defaults and the stored replacements.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultServiceSettings, loadServiceSettings, serviceSettingsKey } from './settings';

afterEach(() => {
	localStorage.clear();
	vi.restoreAllMocks();
});

describe('loadServiceSettings', () => {
	it('sends analytics nowhere by default', () => {
		expect(loadServiceSettings().analyticsHost).toBe('');
	});

	it.each([
		['nothing stored', undefined, defaultServiceSettings],
		[
			'loopback addresses',
			{ musicbrainzApi: 'http://127.0.0.1:8081/ws/2', analyticsHost: 'http://127.0.0.1:8082' },
			{
				...defaultServiceSettings,
				musicbrainzApi: 'http://127.0.0.1:8081/ws/2',
				analyticsHost: 'http://127.0.0.1:8082'
			}
		],
		['unknown names and values that are not texts', { other: 'x', lrclib: 5 }, defaultServiceSettings]
	])('with %s', (_, stored, expected) => {
		if (stored) localStorage.setItem(serviceSettingsKey, JSON.stringify(stored));
		expect(loadServiceSettings()).toEqual(expected);
	});

	it('falls back to the defaults when the entry is not JSON', () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		localStorage.setItem(serviceSettingsKey, '{');
		expect(loadServiceSettings()).toEqual(defaultServiceSettings);
	});
});
