// Whether the network renderers still answer, checked on a timer, so that the selection falls back to the
// local renderer while the chosen one is away and returns to it when it is back.
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { mapAsync } from '$lib/platform/flow';
import { HttpClient } from '$lib/platform/http';
import { LOCAL_HREF, RendererRegistry, updateRendererAvailability } from './renderers.svelte';

const pingTimeoutMs = 1000;

export async function checkRenderersConnectivity(): Promise<void> {
	if (ConnectivityState.isRawOffline) return;
	const remote = RendererRegistry.renderers.filter(({ href }) => href !== LOCAL_HREF);
	const { errors } = await mapAsync(
		remote.map(({ friendlyName, href }) => ({ friendlyName, href })),
		async ({ friendlyName, href }) => {
			console.debug('RENDERER CONNECTIVITY | Check |', { friendlyName, href });
			updateRendererAvailability(href, await HttpClient.ping(href, { timeout: pingTimeoutMs }));
			return href;
		},
		{ strategy: 'collect' }
	);
	for (const { item, error } of errors) console.warn('RENDERER CONNECTIVITY | Failed |', item.href, error);
}

export function startRendererLivenessChecks({ intervalMs = 5000 }: { intervalMs?: number } = {}): () => void {
	const timer = setInterval(() => void checkRenderersConnectivity(), intervalMs);
	return () => clearInterval(timer);
}
