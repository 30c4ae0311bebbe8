// Where a DLNA media server is read (the fixed port and description path its server software serves on),
// what a typed address must look like to name one, and whether one answers there.
import { HttpClient } from '$lib/platform/http';

export const DLNA_PORT = 8200;
export const DLNA_DESCRIPTION_PATH = '/rootDesc.xml';

export type DlnaAddress = { serverUrl: string } | { refusal: string };

/**
 * The address only names a host: anything that would carry a path, query or login is refused, and so is a
 * port, since the server is always read on its fixed one. A host name or IPv4 address holds no colon and
 * an IPv6 address at least two, so one colon, or one after a bracketed address, comes before a port.
 */
export function parseDlnaAddress(ip: string): DlnaAddress {
	if (/[/?#@\s\\]/.test(ip))
		return {
			refusal: 'Type only the server\'s IP address or host name, without "http://", a path or a login'
		};
	const bracketed = ip.startsWith('[');
	if (bracketed ? /\]:/.test(ip) : ip.split(':').length === 2)
		return { refusal: `Type the address without a port: a media server is read on port ${DLNA_PORT}` };
	const host = ip.includes(':') && !bracketed ? `[${ip}]` : ip;
	return { serverUrl: `http://${host}:${DLNA_PORT}` };
}

export function dlnaServerUrl(ip: string): string | undefined {
	const address = parseDlnaAddress(ip);
	return 'serverUrl' in address ? address.serverUrl : undefined;
}

/** Where the library scan reads the description of the server at `ip`. */
export function dlnaDescriptionUrl(ip: string): string | undefined {
	const server = dlnaServerUrl(ip);
	return server && `${server}${DLNA_DESCRIPTION_PATH}`;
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
