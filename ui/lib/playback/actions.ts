// Runs one playing action on the renderer selected at that moment, and locks the controls of a network
// renderer for a while after an action, since such devices take time to settle.
import { getDeviceId } from '$lib/platform/device-id';
import { createPlayerAdapter, type ActionName, type ActionParameters, type ActionResults } from './adapter';
import { createLocalClient } from './local-client';
import type { ExtraOptions } from './player-client';
import { PlayerState } from './player.svelte';
import { createRendererController } from './renderer-controller';
import { LOCAL_HREF, getSelectedRenderer } from './renderers.svelte';

export async function runAction<A extends ActionName>(
	action: A,
	parameters: ActionParameters[A]
): Promise<ActionResults[A]> {
	const renderer = getSelectedRenderer();
	const extraOptions: ExtraOptions = {
		deviceType: renderer.deviceType,
		device: getDeviceId(),
		player: 'Halvix-UPnP',
		playlist: 'CurrentQueue'
	};
	const client =
		renderer.href === LOCAL_HREF
			? createLocalClient(extraOptions)
			: await createRendererController({
					address: renderer.href,
					deviceType: renderer.deviceType,
					extraOptions
				});
	return createPlayerAdapter(client).put(action, parameters);
}

export function isLocalSelected(): boolean {
	return getSelectedRenderer().href === LOCAL_HREF;
}

/** Each lock clears on its own timer; whichever fires first frees the controls. */
export function lockControls(ms: number): void {
	if (isLocalSelected()) return;
	PlayerState.forceControlsDisabled = true;
	setTimeout(() => (PlayerState.forceControlsDisabled = false), ms);
}
