// Picks the controller of a network renderer by its device type. Nothing is asked of the device until the
// first operation.
import { AvTransportController } from './avtransport-controller';
import { AVTRANSPORT_RENDERER_DEVICE_TYPE, OPENHOME_SOURCE_DEVICE_TYPE } from './device-types';
import { OpenHomeController, type OpenHomeOptions } from './openhome-controller';
import { createUpnpDeviceClient, defaultUpnpTransport, type UpnpTransport } from './upnp-client';

export function createRendererController({
	http = defaultUpnpTransport,
	address,
	deviceType,
	extraOptions = {}
}: {
	http?: UpnpTransport;
	address: string;
	deviceType?: string;
	extraOptions?: OpenHomeOptions;
}): OpenHomeController | AvTransportController {
	const client = createUpnpDeviceClient({ url: address, http });
	if (deviceType === OPENHOME_SOURCE_DEVICE_TYPE) return new OpenHomeController(client, extraOptions);
	if (deviceType === AVTRANSPORT_RENDERER_DEVICE_TYPE) return new AvTransportController(client);
	throw new Error(`Unsupported deviceType: ${deviceType}`);
}
