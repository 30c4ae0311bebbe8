// One SSDP search of the LAN: the native scan sends it and hands over every answer for its 5 s window;
// here each answering device's description is read and passed on. Answers are handled as they arrive,
// each on its own, and one that fails is reported without holding up the others. The search ends once
// every answer of its window is handled, so what it found is in place when it returns.
import { invoke } from '$lib/platform/native/invoke';
import { listen, type UnlistenFn } from '$lib/platform/native/event';
import { withErrorReporting } from '$lib/platform/error-reporting';
import { hostnameOf } from '$lib/utils/text';
import type { DeviceDescription } from './device-description';
import { createUpnpDeviceClient } from './upnp-client';

export interface FoundDevice {
	device: DeviceDescription;
	deviceType?: string;
	friendlyName?: string;
	location: string;
	server?: string;
	ip: string;
}

export type DeviceHandler = (found: FoundDevice) => unknown;

interface SsdpAnswer {
	location?: unknown;
	server?: unknown;
}

async function readFoundDevice(payload: string): Promise<FoundDevice> {
	const { location, server } = JSON.parse(payload) as SsdpAnswer;
	if (typeof location !== 'string' || location === '') throw new Error('SSDP answer without a location');
	const device = await createUpnpDeviceClient({ url: location }).getDeviceDescription();
	return {
		device,
		deviceType: device.deviceType,
		friendlyName: device.friendlyName,
		location,
		server: typeof server === 'string' ? server : undefined,
		ip: hostnameOf(location)
	};
}

export async function runSsdpScan(onDevice: DeviceHandler): Promise<void> {
	const onResponse = withErrorReporting(
		async (payload: string) => {
			await onDevice(await readFoundDevice(payload));
		},
		{ context: 'SSDP Response' }
	);
	const onError = withErrorReporting(
		(payload: string) => {
			throw new Error(payload);
		},
		{ context: 'SSDP Error' }
	);
	const handling = new Set<Promise<unknown>>();
	const handle = (payload: string) => {
		const handled = onResponse(payload);
		handling.add(handled);
		void handled.finally(() => handling.delete(handled));
	};
	const subscribed = await Promise.allSettled([
		listen<string>('ssdp-response', ({ payload }) => handle(payload)),
		listen<unknown>('airplay-response', ({ payload }) => console.info('FOUND | AIRPLAY |', payload)),
		listen<string>('ssdp-error', ({ payload }) => void onError(String(payload)))
	]);
	const subscriptions = subscribed.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
	try {
		const failed = subscribed.find((result) => result.status === 'rejected');
		if (failed) throw failed.reason;
		await invoke('start_ssdp_raw_scan');
		while (handling.size > 0) await Promise.allSettled([...handling]);
	} finally {
		await unsubscribeAll(subscriptions);
	}
}

/** One after another; one that fails does not keep the others listening. */
async function unsubscribeAll(subscriptions: UnlistenFn[]): Promise<void> {
	for (const unlisten of subscriptions) {
		await unlisten().catch((error) => console.warn('SSDP | Unsubscribe failed |', error));
	}
}
