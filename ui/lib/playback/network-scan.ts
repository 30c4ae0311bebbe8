// Searching the LAN for media servers and renderers. The SSDP discovery comes with the LAN-devices work;
// until then a scan fails with the not-built text, which its button reports.
import { notBuilt } from '$lib/platform/not-built';

export type ScanTarget = 'all' | 'libraries' | 'renderers';

export function scanNetworkDevices(_: ScanTarget): Promise<void> {
	return notBuilt('scanNetworkDevices');
}
