// Searching the LAN: media servers become (disabled) DLNA libraries, renderers join the renderer registry.
// A found server never changes a library that already exists, so an answer cannot re-point a library at
// another address; one that the library scan cannot read where it reads servers is not offered at all.
import { addLibrary } from '$lib/db/library-registry.svelte';
import {
	isAvTransportRendererDeviceType,
	isMediaServerDeviceType,
	isRendererDeviceType
} from '$lib/devices/device-types';
import { readDlnaDescription } from '$lib/devices/dlna-description';
import { dlnaDescriptionUrl } from '$lib/devices/dlna-ping';
import { runSsdpScan, type FoundDevice } from '$lib/devices/ssdp-scanner';
import { createUpnpDeviceClient } from '$lib/devices/upnp-client';
import { AnalyticsClient } from '$lib/platform/analytics';
import { errorMessage } from '$lib/platform/native/errors';
import { addRenderer, resetRenderers } from './renderers.svelte';

export type ScanTarget = 'all' | 'libraries' | 'renderers';

/**
 * Where the library scan will read a found media server: the fixed port and path at its address, whatever
 * place it announced. Nothing when its description does not answer there as the same server's, since the
 * scan could never read such a library.
 */
async function scanLocation({
	device,
	friendlyName,
	location,
	ip
}: FoundDevice): Promise<string | undefined> {
	// A URL's host name never holds what an address may not.
	const where = dlnaDescriptionUrl(ip);
	if (!where || new URL(location).href === new URL(where).href) return where;
	let reason: string;
	try {
		const there = await readDlnaDescription(createUpnpDeviceClient({ url: where }), { announced: location });
		if (there.UDN === device.UDN) return where;
		reason = `${where} describes another device, ${there.UDN}`;
	} catch (error) {
		reason = errorMessage(error);
	}
	console.info('SSDP-SCAN | Library: Passed over', { libraryId: device.UDN, friendlyName, location, reason });
	return undefined;
}

async function storeLibrary({ device, server, ip }: FoundDevice, href: string): Promise<void> {
	const { location: _read, ...fields } = device;
	const { added } = await addLibrary({
		...fields,
		libraryId: device.UDN,
		type: 'dlna',
		href,
		server,
		ip
	});
	console.info(`SSDP-SCAN | Library: ${added ? 'Added' : 'Already exists'}`, {
		libraryId: device.UDN,
		friendlyName: device.friendlyName,
		ip
	});
}

function registerRenderer({ device, deviceType, friendlyName, location, server, ip }: FoundDevice): void {
	addRenderer({
		...device,
		location,
		server,
		ip,
		deviceType: deviceType ?? '',
		friendlyName: friendlyName ?? ''
	});
}

/**
 * Searches the LAN for one library's media server. Only a server whose UDN is the library's id, and which
 * the scan can read at its address, may hand the library that address: any other answer, whatever name it
 * gives, is passed over.
 */
export function scanForLibraryServer(libraryId: string, onFound: (ip: string) => unknown): Promise<void> {
	return runSsdpScan(async (found) => {
		if (!isMediaServerDeviceType(found.deviceType) || found.device.UDN !== libraryId) return;
		if (await scanLocation(found)) await onFound(found.ip);
	});
}

export async function scanNetworkDevices(scanTarget: ScanTarget = 'all'): Promise<void> {
	resetRenderers();
	let libraries = 0;
	let renderers = 0;
	void AnalyticsClient.captureEvent('ssdp_scan_setup', { scanTarget });
	console.info('SSDP-SCAN | Setup |', { scanTarget });
	await runSsdpScan(async (found) => {
		if (isMediaServerDeviceType(found.deviceType) && scanTarget !== 'renderers') {
			const href = await scanLocation(found);
			if (!href) return;
			libraries++;
			await storeLibrary(found, href);
		} else if (
			(isRendererDeviceType(found.deviceType) || isAvTransportRendererDeviceType(found.deviceType)) &&
			scanTarget !== 'libraries'
		) {
			renderers++;
			registerRenderer(found);
		}
	});
	void AnalyticsClient.captureEvent('ssdp_devices_completed', {
		scan_target: scanTarget,
		libraries_count: libraries,
		renderers_count: renderers,
		total_count: libraries + renderers
	});
}
