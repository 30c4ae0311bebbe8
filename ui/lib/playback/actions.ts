// Runs playing actions one at a time, each on the renderer selected when its turn comes, and locks the
// controls of a network renderer for a while after an action, since such devices take time to settle.
import { getDeviceId } from '$lib/platform/device-id';
import {
	createPlayerAdapter,
	type ActionName,
	type ActionParameters,
	type ActionResults,
	type PlayerProgress,
	type PlayerReading
} from './adapter';
import { createLocalClient } from './local-client';
import type { ExtraOptions } from './player-client';
import { PlayerState } from './player.svelte';
import { createRendererController } from './renderer-controller';
import { LOCAL_HREF, getSelectedRenderer } from './renderers.svelte';

async function performAction<A extends ActionName>(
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

export type ActionRunner = typeof performAction;

let lastTurn: Promise<unknown> = Promise.resolve();

/**
 * Runs `steps` once every turn begun before has ended, handing it the action runner for its own actions.
 * A sequence such as a switch of renderers is thus never cut into by an action the user takes meanwhile,
 * which would land between its steps on a renderer left half set up.
 */
export function runInTurn<T>(steps: (run: ActionRunner) => Promise<T>): Promise<T> {
	const turn = lastTurn.then(() => steps(performAction));
	lastTurn = turn.catch(() => undefined);
	return turn;
}

export function runAction<A extends ActionName>(
	action: A,
	parameters: ActionParameters[A]
): Promise<ActionResults[A]> {
	return runInTurn((run) => run(action, parameters));
}

/** Readings change nothing on the renderer: they take no turn, so that no action waits on a slow one. */
export function getPlayerReading(): Promise<PlayerReading> {
	return performAction('reading', {});
}

export function getPlayerProgress(): Promise<PlayerProgress> {
	return performAction('progress', {});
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
