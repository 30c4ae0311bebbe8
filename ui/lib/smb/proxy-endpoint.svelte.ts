// Where the local SMB streaming proxy listens: its usual address until a start reports the real one.
export const SMB_PROXY_DEFAULT_URL = 'http://localhost:41236';

class Endpoint {
	baseUrl = $state(SMB_PROXY_DEFAULT_URL);
}

export const SmbProxyEndpoint = new Endpoint();

export function setSmbProxyBaseUrl(url: string): void {
	SmbProxyEndpoint.baseUrl = url;
}
