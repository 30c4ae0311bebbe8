// One typed text naming an SMB share: \\host\share\folder, smb://user:password@host:port/share/folder, or
// host/share. Only host, share, login and port matter: a library always covers the whole share.

export interface SmbAddress {
	host: string;
	share: string;
	/** The folders after the share: parsed, not used, since a scan always starts at the share's root. */
	path?: string;
	username?: string;
	password?: string;
	port?: number;
}

export type SmbAddressParse =
	{ valid: true; parsed: SmbAddress; error?: undefined } | { valid: false; parsed?: undefined; error: Error };

function toUrlText(text: string): string {
	if (text.startsWith('\\\\')) return `smb://${text.slice(2).replaceAll('\\', '/')}`;
	if (text.includes('://')) return text;
	return `smb://${text}`;
}

/** The URL parser keeps a share's blanks escaped ("My%20Music"); the share itself is named unescaped. */
const decoded = (part: string) => decodeURIComponent(part);
const decodedOrNone = (part: string) => (part === '' ? undefined : decodeURIComponent(part));

export function parseSmbAddress(text: string): SmbAddress {
	const trimmed = text.trim();
	if (trimmed === '') throw new Error('SMB URL is required');
	const url = new URL(toUrlText(trimmed));
	if (url.protocol !== 'smb:') throw new Error('SMB URL protocol must be smb');
	if (url.hostname === '') throw new Error('SMB URL host is required');
	const [share, ...folders] = url.pathname.split('/').filter((segment) => segment !== '');
	if (share === undefined) throw new Error('SMB URL share is required');
	return {
		host: url.hostname,
		share: decoded(share),
		path: folders.length > 0 ? folders.map(decoded).join('/') : undefined,
		username: decodedOrNone(url.username),
		password: decodedOrNone(url.password),
		port: url.port === '' ? undefined : Number(url.port)
	};
}

/** The address of a known share, as the user would type it: what `parseSmbAddress` reads back. */
export function smbAddressOf({ host, share, port }: Pick<SmbAddress, 'host' | 'share' | 'port'>): string {
	return `smb://${host}${port === undefined ? '' : `:${port}`}/${encodeURIComponent(share)}`;
}

export function tryParseSmbAddress(text: string): SmbAddressParse {
	try {
		return { valid: true, parsed: parseSmbAddress(text) };
	} catch (error) {
		return { valid: false, error: error instanceof Error ? error : new Error(String(error)) };
	}
}

/**
 * A password written into the address, taken out of it: the address is shown in the clear, the password
 * belongs in its masked field. None while the text holds no password the URL parser would read.
 */
export function takeAddressPassword(text: string): { address: string; password: string } | undefined {
	let url: URL;
	try {
		url = new URL(toUrlText(text.trim()));
	} catch {
		return undefined;
	}
	if (url.protocol !== 'smb:' || url.password === '') return undefined;
	let password: string;
	try {
		password = decodeURIComponent(url.password);
	} catch {
		return undefined;
	}
	// The parser reads the login up to the authority's last "@", the password after its first ":".
	const authorityStart = text.includes('://') ? text.indexOf('://') + 3 : 0;
	const authorityEnd = text.slice(authorityStart).search(/[/?#]|$/) + authorityStart;
	const at = text.lastIndexOf('@', authorityEnd - 1);
	const colon = text.indexOf(':', authorityStart);
	if (at < authorityStart || colon < 0 || colon > at) return undefined;
	return { address: text.slice(0, colon) + text.slice(at), password };
}
