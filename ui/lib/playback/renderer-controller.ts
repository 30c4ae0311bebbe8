// The client of a network renderer: an OpenHome device holds the queue itself; an AVTransport renderer
// gets the queue one track at a time from the page.
import { AvTransportController } from '$lib/devices/avtransport-controller';
import { createRendererController as createDeviceController } from '$lib/devices/renderer-controller';
import { createAvTransportClient } from './avtransport-client';
import type { ExtraOptions, PlayerClient } from './player-client';

export async function createRendererController({
	address,
	deviceType,
	extraOptions
}: {
	address: string;
	deviceType?: string;
	extraOptions: ExtraOptions;
}): Promise<PlayerClient> {
	const controller = createDeviceController({ address, deviceType, extraOptions });
	return controller instanceof AvTransportController
		? createAvTransportClient(controller, extraOptions)
		: controller;
}
