// Device clients kept for the session, one per description URL, so that a media server's descriptions are
// read once rather than again for every listing of a scan. A device may come back with other descriptions
// (another configuration, other control URLs): an action that fails on descriptions read for an earlier
// one reads them again and is sent once more.
import { UpnpDeviceClient } from './upnp-client';

class KeptDeviceClient extends UpnpDeviceClient {
	override async callAction(
		serviceId: string,
		actionName: string,
		args: Record<string, unknown> = {}
	): Promise<Record<string, string>> {
		const readBefore = this.deviceDescription !== null;
		try {
			return await super.callAction(serviceId, actionName, args);
		} catch (error) {
			if (!readBefore) throw error;
			this.deviceDescription = null;
			this.serviceDescriptions.clear();
			return super.callAction(serviceId, actionName, args);
		}
	}
}

const kept = new Map<string, KeptDeviceClient>();

export function keptUpnpDeviceClient(url: string): UpnpDeviceClient {
	let client = kept.get(url);
	if (!client) {
		client = new KeptDeviceClient(url);
		kept.set(url, client);
	}
	return client;
}
