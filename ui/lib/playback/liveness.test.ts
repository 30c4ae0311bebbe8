// The renderer connectivity checks against loopback description servers: fall-back to the local renderer
// while the user's renderer does not answer, return when it does, nothing while the web view is offline.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { checkRenderersConnectivity, startRendererLivenessChecks } from './liveness';
import { RendererRegistry, addRenderer, resetRenderers, selectRenderer } from './renderers.svelte';

let device: LoopbackServer;
let deviceStatus: number;
let probes: string[];
let host: FakeHost;
let location: string;

beforeAll(async () => {
	device = await serveLoopback((req, res) => {
		probes.push(`${req.method} ${req.url}`);
		res.statusCode = deviceStatus;
		res.end();
	});
	location = `${device.url}/description.xml`;
	bridgeNativeHttp();
});
afterAll(async () => {
	vi.unstubAllGlobals();
	await device.close();
});

beforeEach(() => {
	localStorage.clear();
	ConnectivityState.isRawOnline = true;
	deviceStatus = 200;
	probes = [];
	host = installFakeHost(nativeHttpMessages);
	resetRenderers();
	addRenderer({ location, friendlyName: 'Kitchen', deviceType: 'x' });
	selectRenderer({ rendererHref: location });
});
afterEach(() => {
	host.uninstall();
	vi.useRealTimers();
});

const selection = () => [RendererRegistry.selectedRendererHref, RendererRegistry.userSelectedRendererHref];
const availability = () => RendererRegistry.renderers.map(({ available }) => available);

describe('checkRenderersConnectivity', () => {
	it('falls back while the user renderer answers an error status and returns when it answers again', async () => {
		deviceStatus = 503;
		await checkRenderersConnectivity();
		expect(selection()).toEqual(['local', location]);
		expect(availability()).toEqual([true, false]);
		deviceStatus = 200;
		await checkRenderersConnectivity();
		expect(selection()).toEqual([location, location]);
		expect(availability()).toEqual([true, true]);
	});

	it('counts a renderer on a closed port as away, and still checks the others', async () => {
		const closed = 'http://127.0.0.1:9/description.xml';
		addRenderer({ location: closed, friendlyName: 'Attic', deviceType: 'x' });
		selectRenderer({ rendererHref: closed });
		await checkRenderersConnectivity();
		expect(selection()).toEqual(['local', closed]);
		expect(availability()).toEqual([true, true, false]);
		expect(probes).toEqual(['HEAD /description.xml']);
	});

	it('counts a renderer that takes the connection and then stays silent as away', async () => {
		const silent = await serveLoopback(() => {});
		const mute = `${silent.url}/description.xml`;
		addRenderer({ location: mute, friendlyName: 'Attic', deviceType: 'x' });
		selectRenderer({ rendererHref: mute });
		await checkRenderersConnectivity();
		expect(selection()).toEqual(['local', mute]);
		expect(availability()).toEqual([true, true, false]);
		await silent.close();
	});

	it('probes only the network renderers, with HEAD', async () => {
		await checkRenderersConnectivity();
		expect(probes).toEqual(['HEAD /description.xml']);
	});

	it('probes nothing while the web view reports no connection', async () => {
		deviceStatus = 503;
		ConnectivityState.isRawOnline = false;
		await checkRenderersConnectivity();
		expect(probes).toEqual([]);
		expect(selection()).toEqual([location, location]);
	});
});

describe('startRendererLivenessChecks', () => {
	it('checks every interval until stopped', async () => {
		vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
		deviceStatus = 503;
		const stop = startRendererLivenessChecks({ intervalMs: 5000 });
		vi.advanceTimersByTime(4999);
		expect(probes).toEqual([]);
		vi.advanceTimersByTime(1);
		await vi.waitFor(() => expect(RendererRegistry.selectedRendererHref).toBe('local'));
		stop();
		vi.advanceTimersByTime(50000);
		expect(probes).toHaveLength(1);
	});
});
