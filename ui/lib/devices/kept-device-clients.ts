// Device clients kept for the session, one per description URL, so that a media server's descriptions are
// read once rather than again for every listing of a scan. A device may come back with other descriptions
// (another configuration, other control URLs): an action refused as one the device does not have, or sent
// where it no longer answers, reads them again and is sent once more. Any other failure is the server's
// answer to the action itself (busy, no such object) and is passed on as it came: sent again, a refused
// Browse would be read at once, and a server that had failed would be asked twice.
import type { DeviceDescription } from './device-description';
import { descriptionFailure } from './dlna-description';
import { UpnpDeviceClient } from './upnp-client';
import { UpnpError } from './upnp-errors';

/** UPnP's fault code for an action the service does not offer. */
const INVALID_ACTION = 401;

function showsOtherDescriptions(error: unknown): boolean {
	if (!(error instanceof UpnpError)) return false;
	if (error.code === 'ENOACTION') return true;
	return error.code === 'EUPNP' && (error.extra.httpCode === 404 || error.extra.errorCode === INVALID_ACTION);
}

class KeptDeviceClient extends UpnpDeviceClient {
	/** A scan that cannot read its server says where it asked and what answered there. */
	override async getDeviceDescription(): Promise<DeviceDescription> {
		try {
			return await super.getDeviceDescription();
		} catch (error) {
			throw descriptionFailure(this.url, error);
		}
	}

	override async callAction(
		serviceId: string,
		actionName: string,
		args: Record<string, unknown> = {}
	): Promise<Record<string, string>> {
		const readBefore = this.deviceDescription !== null;
		try {
			return await super.callAction(serviceId, actionName, args);
		} catch (error) {
			if (!readBefore || !showsOtherDescriptions(error)) throw error;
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
