// The client of a network renderer. Driving OpenHome devices comes with the LAN-devices work; until then an
// action on such a renderer fails with the not-built text and takes its caller's failure path.
import { notBuilt } from '$lib/platform/not-built';
import type { ExtraOptions, PlayerClient } from './player-client';

export function createRendererController(_: {
	address: string;
	deviceType?: string;
	extraOptions: ExtraOptions;
}): Promise<PlayerClient> {
	return notBuilt('createRendererController');
}
