// Whether a DLNA media server answers on the fixed port its server software serves on.
import { HttpClient } from '$lib/platform/http';

export const DLNA_PORT = 8200;

/** The address only names a host: anything that would carry a path, query or login is refused. */
export function dlnaServerUrl(ip: string): string | undefined {
	if (/[/?#@\s\\]/.test(ip)) return undefined;
	const host = ip.includes(':') && !ip.startsWith('[') ? `[${ip}]` : ip;
	return `http://${host}:${DLNA_PORT}`;
}

export async function pingDlnaServer({
	ip,
	timeout = 1000
}: {
	ip?: string;
	timeout?: number;
}): Promise<boolean> {
	const url = ip ? dlnaServerUrl(ip) : undefined;
	if (!url) return false;
	return HttpClient.ping(url, { timeout });
}
