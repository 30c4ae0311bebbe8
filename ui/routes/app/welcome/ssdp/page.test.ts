// The first-run discovery screen: no search while offline, the scan's failure reported and the screen
// settled, and the count of every library the registry holds once a search ends.
import { render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { addRenderer, RendererRegistry, resetRenderers } from '$lib/playback/renderers.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { errorList } from '$lib/platform/error-list.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import Page from './+page.svelte';

let host: FakeHost;
let scanFailure: string | undefined;

beforeEach(async () => {
	await clearLibraries();
	errorList.clear();
	resetRenderers();
	addRenderer({
		location: 'http://lan/desc.xml',
		friendlyName: 'Kitchen',
		deviceType: 'urn:av-openhome-org:device:Source:1'
	});
	scanFailure = undefined;
	host = installFakeHost({
		'plugin:event|listen': () => 1,
		'plugin:event|unlisten': () => null,
		start_ssdp_raw_scan: () => {
			if (scanFailure) throw scanFailure;
			return null;
		}
	});
});
afterEach(() => {
	host.uninstall();
	ConnectivityState.isRawOnline = true;
});

const scans = () => host.calls.filter(({ cmd }) => cmd === 'start_ssdp_raw_scan');

it('while offline says so without searching, and leaves the renderers as they were', async () => {
	ConnectivityState.isRawOnline = false;
	render(Page);
	expect(await screen.findByText('Device is offline')).toBeTruthy();
	expect(screen.getByText('Reach out for help').closest('a')?.rel).toBe('noopener noreferrer');
	expect(scans()).toEqual([]);
	expect(RendererRegistry.renderers.map(({ friendlyName }) => friendlyName)).toEqual([
		'Local player',
		'Kitchen'
	]);
});

it('reports a failed search and then shows that nothing was found', async () => {
	scanFailure = 'Failed to bind socket to 0.0.0.0:0: Address in use';
	render(Page);
	expect(screen.getByTestId('scanning-state')).toBeTruthy();
	expect((await screen.findByTestId('ssdp-not-found-title')).textContent).toBe('No libraries found');
	expect(errorList.list.map(({ message }) => message)).toEqual([`WELCOME SSDP SCAN | ${scanFailure}`]);
});

it('counts every library of the registry, enabled or not, after a search that found nothing new', async () => {
	addLibrary({ libraryId: 'uuid:shelf', type: 'dlna', friendlyName: 'Shelf' });
	render(Page);
	expect((await screen.findByTestId('ssdp-found-title')).textContent).toBe('Network libraries found: 1');
	expect(scans()).toHaveLength(1);
	expect(screen.getByRole('link', { name: 'Go to Libraries to import them' }).getAttribute('href')).toBe(
		'/app/libraries'
	);
});
