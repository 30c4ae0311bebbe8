// Searching the LAN: media servers become (disabled) DLNA libraries, renderers join the renderer registry.
// A found server never changes a library that already exists, so an answer cannot re-point a library at
// another address.
import { addLibrary } from '$lib/db/library-registry.svelte';
import {
	isAvTransportRendererDeviceType,
	isMediaServerDeviceType,
	isRendererDeviceType
} from '$lib/devices/device-types';
import { runSsdpScan, type FoundDevice } from '$lib/devices/ssdp-scanner';
import { AnalyticsClient } from '$lib/platform/analytics';
import { addRenderer, resetRenderers } from './renderers.svelte';

export type ScanTarget = 'all' | 'libraries' | 'renderers';

async function storeLibrary({ device, location, server, ip }: FoundDevice): Promise<void> {
	const { location: _read, ...fields } = device;
	const { added } = await addLibrary({
		...fields,
		libraryId: device.UDN,
		type: 'dlna',
		href: location,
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
 * Searches the LAN for one library's media server. Only a server whose UDN is the library's id may hand
 * the library its address: any other answer, whatever name it gives, is passed over.
 */
export function scanForLibraryServer(libraryId: string, onFound: (ip: string) => unknown): Promise<void> {
	return runSsdpScan(async ({ device, deviceType, ip }) => {
		if (isMediaServerDeviceType(deviceType) && device.UDN === libraryId) await onFound(ip);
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
			libraries++;
			await storeLibrary(found);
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
