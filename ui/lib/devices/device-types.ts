// The UPnP device types discovery tells apart, and the controllers drive.

export const MEDIA_SERVER_DEVICE_TYPE = 'urn:schemas-upnp-org:device:MediaServer:1';
export const OPENHOME_SOURCE_DEVICE_TYPE = 'urn:av-openhome-org:device:Source:1';
export const AVTRANSPORT_RENDERER_DEVICE_TYPE = 'urn:schemas-upnp-org:device:MediaRenderer:1';

// Exact comparisons: another version of a type speaks another protocol.
export function isMediaServerDeviceType(deviceType?: string): boolean {
	return deviceType === MEDIA_SERVER_DEVICE_TYPE;
}

export function isRendererDeviceType(deviceType?: string): boolean {
	return deviceType === OPENHOME_SOURCE_DEVICE_TYPE;
}

export function isAvTransportRendererDeviceType(deviceType?: string): boolean {
	return deviceType === AVTRANSPORT_RENDERER_DEVICE_TYPE;
}
