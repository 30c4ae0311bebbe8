// The device id: creation, keeping, and the stored records it replaces.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getDeviceId, initDeviceId } from './device-id';

afterEach(() => {
	localStorage.clear();
	vi.restoreAllMocks();
});

describe('initDeviceId', () => {
	it('makes the platform, a dash and five URL-safe characters, and stores it', () => {
		const id = initDeviceId('linux');
		expect(id).toMatch(/^linux-[A-Za-z0-9_-]{5}$/);
		expect(JSON.parse(localStorage.getItem('device-id')!)).toEqual({ id });
		expect(getDeviceId()).toBe(id);
	});

	it('gives the same id on a second start', () => {
		expect(initDeviceId('linux')).toBe(initDeviceId('linux'));
	});

	it.each([
		['an empty id', '{"id":""}'],
		['an id that is not a text', '{"id":7}'],
		['a text that is not JSON', '{"id":']
	])('replaces a stored record with %s', (_, stored) => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		localStorage.setItem('device-id', stored);
		expect(initDeviceId('linux')).toMatch(/^linux-.{5}$/);
	});

	it('refuses an empty platform', () => {
		expect(() => initDeviceId('')).toThrow('We do not accept on unknown platforms.');
	});
});

describe('getDeviceId', () => {
	it.each([
		['no record', undefined],
		['an empty record', '{}']
	])('throws with %s', (_, stored) => {
		if (stored) localStorage.setItem('device-id', stored);
		expect(() => getDeviceId()).toThrow('deviceId missing.');
	});
});
