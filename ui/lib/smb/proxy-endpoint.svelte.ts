// Where the local SMB streaming proxy listens: its usual address until a start reports the real one.
export const SMB_PROXY_DEFAULT_URL = 'http://localhost:41236';

class Endpoint {
	baseUrl = $state(SMB_PROXY_DEFAULT_URL);
}

export const SmbProxyEndpoint = new Endpoint();

export function setSmbProxyBaseUrl(url: string): void {
	SmbProxyEndpoint.baseUrl = url;
}

/** The text with the proxy's path key written as "<key>": the key opens every registered share, so no
 * log line may hold it. */
export function withoutProxyKey(text: string): string {
	const key = new URL(SmbProxyEndpoint.baseUrl).pathname.slice(1);
	return key ? text.replaceAll(key, '<key>') : text;
}
