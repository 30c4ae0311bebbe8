// The renderer registry: restoring it from local storage, its debounced save, discovery additions, and the
// fall-back to the local renderer while the user's renderer is away.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hashId } from '$lib/platform/hash-id';
import {
	LOCAL_RENDERER,
	RendererRegistry,
	addRenderer,
	getSelectedRenderer,
	loadRendererRegistry,
	resetRenderers,
	selectRenderer,
	updateRendererAvailability
} from './renderers.svelte';

const KITCHEN = 'http://127.0.0.1:49494/description.xml';
const kitchen = {
	location: KITCHEN,
	friendlyName: 'Kitchen',
	deviceType: 'urn:av-openhome-org:device:Source:1',
	server: 'Linux UPnP/1.0',
	ip: '127.0.0.1'
};

const stored = () => JSON.parse(localStorage.getItem('upnp-services') ?? 'null');
const snapshot = () => $state.snapshot(RendererRegistry);

beforeEach(() => {
	vi.useFakeTimers();
	resetRenderers();
	vi.runAllTimers();
	localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe('loadRendererRegistry', () => {
	const remote = { ...LOCAL_RENDERER, id: 'renderer-1', href: KITCHEN, friendlyName: 'Kitchen' };
	const local = { ...LOCAL_RENDERER };
	it.each([
		{
			name: 'a whole record',
			value: JSON.stringify({
				renderers: [local, remote],
				selectedRendererHref: KITCHEN,
				userSelectedRendererHref: KITCHEN
			}),
			expected: {
				renderers: [local, remote],
				selectedRendererHref: KITCHEN,
				userSelectedRendererHref: KITCHEN
			}
		},
		{
			name: 'renderers that are not a list, with hrefs',
			value: JSON.stringify({
				renderers: 'x',
				selectedRendererHref: KITCHEN,
				userSelectedRendererHref: KITCHEN
			}),
			expected: { renderers: [local], selectedRendererHref: KITCHEN, userSelectedRendererHref: KITCHEN }
		},
		{
			name: 'a list without hrefs',
			value: JSON.stringify({ renderers: [local, remote] }),
			expected: {
				renderers: [local, remote],
				selectedRendererHref: 'local',
				userSelectedRendererHref: 'local'
			}
		},
		{
			name: 'empty and non-text hrefs',
			value: JSON.stringify({ selectedRendererHref: '', userSelectedRendererHref: 7 }),
			expected: { renderers: [local], selectedRendererHref: 'local', userSelectedRendererHref: 'local' }
		},
		{
			name: 'an empty list, keeping the local player',
			value: JSON.stringify({ renderers: [] }),
			expected: { renderers: [local], selectedRendererHref: 'local', userSelectedRendererHref: 'local' }
		},
		{
			name: 'a list with entries that are no renderers, and the local player out of place',
			value: JSON.stringify({
				renderers: [null, remote, 7, { friendlyName: 'No href' }, { ...remote, href: '' }, local]
			}),
			expected: {
				renderers: [local, remote],
				selectedRendererHref: 'local',
				userSelectedRendererHref: 'local'
			}
		},
		{
			name: 'a value that is not JSON',
			value: '{"renderers": [',
			expected: { renderers: [local], selectedRendererHref: 'local', userSelectedRendererHref: 'local' }
		}
	])('restores $name', ({ value, expected }) => {
		localStorage.setItem('upnp-services', value);
		loadRendererRegistry();
		expect(snapshot()).toEqual(expected);
		vi.runAllTimers();
		expect(localStorage.getItem('upnp-services')).toBe(value);
	});

	it('keeps the start values when nothing is stored', () => {
		loadRendererRegistry();
		expect(snapshot()).toEqual({
			renderers: [local],
			selectedRendererHref: 'local',
			userSelectedRendererHref: 'local'
		});
		expect(getSelectedRenderer().friendlyName).toBe('Local player');
	});

	it('acts on a restored list that held an entry without an href', () => {
		localStorage.setItem('upnp-services', JSON.stringify({ renderers: [null, remote] }));
		loadRendererRegistry();
		selectRenderer({ rendererHref: KITCHEN });
		updateRendererAvailability(KITCHEN, false);
		updateRendererAvailability(KITCHEN, true);
		addRenderer(kitchen);
		expect(getSelectedRenderer().href).toBe(KITCHEN);
		expect(RendererRegistry.renderers.map(({ href }) => href)).toEqual(['local', KITCHEN]);
	});

	it('answers the local renderer for a restored selection that names no listed renderer', () => {
		localStorage.setItem('upnp-services', JSON.stringify({ selectedRendererHref: KITCHEN }));
		loadRendererRegistry();
		expect(getSelectedRenderer()).toEqual(LOCAL_RENDERER);
	});
});

describe('discovery', () => {
	it('adds a device once, saves one second after the last change, and marks a rediscovered one available', () => {
		addRenderer(kitchen);
		addRenderer(kitchen);
		expect(RendererRegistry.renderers).toHaveLength(2);
		expect(snapshot().renderers[1]).toEqual({
			id: hashId(KITCHEN, 'renderer'),
			ip: '127.0.0.1',
			friendlyName: 'Kitchen',
			deviceType: kitchen.deviceType,
			href: KITCHEN,
			server: kitchen.server,
			enabled: true,
			available: true
		});
		vi.advanceTimersByTime(999);
		expect(stored()).toBeNull();
		vi.advanceTimersByTime(1);
		expect(stored().renderers).toHaveLength(2);

		updateRendererAvailability(KITCHEN, false);
		addRenderer(kitchen);
		expect(RendererRegistry.renderers.map(({ available }) => available)).toEqual([true, true]);
	});

	it('writes a change still waiting for its save when the page goes', () => {
		addRenderer(kitchen);
		window.dispatchEvent(new Event('pagehide'));
		expect(stored().renderers).toHaveLength(2);
		vi.runAllTimers();
		expect(stored().renderers).toHaveLength(2);
	});

	it('refuses a device without location and unknown hrefs', () => {
		expect(() => addRenderer({ ...kitchen, location: undefined })).toThrow(
			'Device Kitchen miss location attribute.'
		);
		expect(() => selectRenderer({ rendererHref: KITCHEN })).toThrow(
			`UPNP | selectRenderer: unknown href ${KITCHEN}`
		);
		expect(() => updateRendererAvailability(KITCHEN, true)).toThrow(
			`UPNP | updateRendererAvailability: unknown href ${KITCHEN}`
		);
	});

	it('forgets the user choice on a new scan', () => {
		addRenderer(kitchen);
		selectRenderer({ rendererHref: KITCHEN });
		resetRenderers();
		expect(snapshot()).toEqual({
			renderers: [LOCAL_RENDERER],
			selectedRendererHref: 'local',
			userSelectedRendererHref: 'local'
		});
	});
});

describe('availability', () => {
	beforeEach(() => {
		addRenderer(kitchen);
		selectRenderer({ rendererHref: KITCHEN });
	});

	it('falls back to the local renderer while the chosen one is away and returns when it is back', () => {
		updateRendererAvailability(KITCHEN, false);
		expect([RendererRegistry.selectedRendererHref, RendererRegistry.userSelectedRendererHref]).toEqual([
			'local',
			KITCHEN
		]);
		expect(getSelectedRenderer().href).toBe('local');
		updateRendererAvailability(KITCHEN, true);
		expect(getSelectedRenderer().href).toBe(KITCHEN);
	});

	it('does not return once the user picked the local renderer meanwhile', () => {
		updateRendererAvailability(KITCHEN, false);
		selectRenderer({ rendererHref: 'local' });
		updateRendererAvailability(KITCHEN, true);
		expect([RendererRegistry.selectedRendererHref, RendererRegistry.userSelectedRendererHref]).toEqual([
			'local',
			'local'
		]);
	});
});
