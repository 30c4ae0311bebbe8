// The audio output panel: one button per renderer in registry order, the selected one outlined, a press that
// moves the queue to that renderer, and the LAN search button's report of a failed search.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderLogLine } from '$lib/boot/console-forward';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { errorList } from '$lib/platform/error-list.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { bridgeNativeHttp, nativeHttpMessages } from '$lib/platform/native/test-http';
import { PlayQueue, PlayerState } from '$lib/playback/player.svelte';
import {
	addRenderer,
	getSelectedRenderer,
	resetRenderers,
	selectRenderer
} from '$lib/playback/renderers.svelte';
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

	it('selects the pressed renderer before anything is queued, and hands it nothing', async () => {
		PlayQueue.length = 0;
		PlayerState.currentTrack = 0;
		render(RendererPicker);
		await fireEvent.click(screen.getByRole('button', { name: 'Kitchen' }));
		await expect
			.poll(() => screen.getByRole('button', { name: 'Kitchen' }).className)
			.toContain('btn-primary');
		expect(getSelectedRenderer().href).toBe(KITCHEN);
		expect(host.calls).toEqual([]);
	});

	it("logs a failed move with its error's message and cause", async () => {
		// Nothing listens at this address of the loopback range: the renderer's description is refused.
		const gone = `http://127.${1 + Math.floor(Math.random() * 250)}.9.9:49494/description.xml`;
		addRenderer({ location: gone, friendlyName: 'Gone', deviceType: 'urn:av-openhome-org:device:Source:1' });
		host.uninstall();
		bridgeNativeHttp();
		host = installFakeHost({ ...createFakePlayer().commands, ...nativeHttpMessages });
		PlayQueue.length = 0;
		PlayQueue.push({ trackId: 't1', href: 'file:///m/1.flac', title: 'One', index: 0 });
		Object.assign(PlayerState, { currentTrack: 0, RelTime: '00:01:05' });
		const warn = vi.spyOn(console, 'warn');
		try {
			render(RendererPicker);
			await fireEvent.click(screen.getByRole('button', { name: 'Gone' }));
			const failed = () => warn.mock.calls.find(([area]) => area === 'UPNP | Switch renderer failed |') ?? [];
			await expect.poll(() => failed().length).toBe(2);
			const line = renderLogLine(failed());
			expect(line).toContain(`"rendererHref":"${gone}"`);
			expect(line).toMatch(/"error":\{"message":"[^"]*connection refused[^"]*","cause":/);
		} finally {
			warn.mockRestore();
			vi.unstubAllGlobals();
		}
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
