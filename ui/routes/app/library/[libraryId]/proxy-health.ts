// Whether the local SMB streaming proxy answers its health route; any failure counts as not answering.
import { fetch, lookupLimits } from '$lib/platform/native/http';

const HEALTH_TIMEOUT_MS = 2000;

export async function isSmbProxyHealthy(baseUrl: string): Promise<boolean> {
	try {
		const response = await fetch(`${baseUrl}/health`, lookupLimits(HEALTH_TIMEOUT_MS));
		return response.status === 200 && (await response.text()) === 'ok';
	} catch {
		return false;
	}
}
