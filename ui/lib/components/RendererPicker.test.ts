// The audio output panel: one button per renderer in registry order, the selected one outlined, a press that
// moves the queue to that renderer, and the LAN search button's report of a failed search.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { errorList } from '$lib/platform/error-list.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { PlayQueue, PlayerState } from '$lib/playback/player.svelte';
import { addRenderer, resetRenderers, selectRenderer } from '$lib/playback/renderers.svelte';
import { createFakePlayer } from '$lib/playback/test-native-player';
import RendererPicker from './RendererPicker.svelte';

const KITCHEN = 'http://127.0.0.1:49494/description.xml';
let host: FakeHost;

beforeEach(() => {
	localStorage.clear();
	localStorage.setItem('device-id', JSON.stringify({ id: 'linux-abcde' }));
	ConnectivityState.isRawOnline = true;
	errorList.clear();
	resetRenderers();
	addRenderer({
		location: KITCHEN,
		friendlyName: 'Kitchen',
		deviceType: 'urn:av-openhome-org:device:Source:1'
	});
	host = installFakeHost(createFakePlayer().commands);
});
afterEach(() => host.uninstall());

const outputs = () => screen.getAllByRole('button').filter((button) => !button.getAttribute('aria-label'));

describe('RendererPicker', () => {
	it('lists the renderers in registry order and outlines the selected one', async () => {
		selectRenderer({ rendererHref: KITCHEN });
		render(RendererPicker, { title: 'Audio Output', class: 'space-y-4', withRipple: false });
		expect(screen.getByRole('heading').textContent).toBe('Audio Output');
		expect(
			outputs().map((button) => [button.textContent?.trim(), button.className.includes('btn-primary')])
		).toEqual([
			['Local player', false],
			['Kitchen', true]
		]);
	});

	it('moves the queue to the pressed renderer at the elapsed time', async () => {
		PlayQueue.length = 0;
		PlayQueue.push({ trackId: 't1', href: 'file:///m/1.flac', title: 'One', index: 0 });
		Object.assign(PlayerState, { currentTrack: 0, RelTime: '00:01:05' });
		render(RendererPicker);
		await fireEvent.click(screen.getByRole('button', { name: 'Local player' }));
		await expect.poll(() => host.calls.map(({ cmd }) => cmd)).toEqual(['stop', 'set_playlist', 'seek']);
		expect(host.calls[2].args).toEqual({ position: 65 });
	});

	it('reports a LAN search that fails, and rests while the device is offline', async () => {
		host.uninstall();
		host = installFakeHost({
			...createFakePlayer().commands,
			'plugin:event|listen': () => 1,
			'plugin:event|unlisten': () => null,
			start_ssdp_raw_scan: () => Promise.reject('Failed to bind socket to 0.0.0.0:0: Address in use')
		});
		render(RendererPicker);
		const search = screen.getByRole('button', { name: 'Scan network' });
		await fireEvent.click(search);
		await expect
			.poll(() => errorList.list.map(({ message }) => message))
			.toEqual(['SSDP PANEL SCAN | Failed to bind socket to 0.0.0.0:0: Address in use']);
		ConnectivityState.isRawOnline = false;
		await expect
			.poll(() => [search.hasAttribute('disabled'), search.title])
			.toEqual([true, 'Device is offline']);
	});
});
