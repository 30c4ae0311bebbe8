// The page's wrappers of the native SMB share commands: checking whether a share answers, registering a
// library's login with the streaming proxy, and scanning a share for its audio folders. A missing user
// name or password goes as the empty text, which the commands require; a missing port is left out.
import { invoke } from '$lib/platform/native';
import type { ScannedFolder } from '$lib/platform/fs-scan';

export interface SmbShareLogin {
	libraryId: string;
	host?: string;
	share?: string;
	username?: string;
	password?: string;
	port?: number;
}

/** How a share answered: every member is always there, an absent one as null. */
export interface SmbConnectivityResult {
	status: 'ok' | 'error';
	code: string | null;
	access: 'authenticated' | 'anonymous' | 'credentials_required' | null;
}

export interface SmbShareAddress {
	host: string;
	share: string;
	username?: string;
	password?: string;
	port?: number;
}

export function checkSmbConnectivity(address: SmbShareAddress): Promise<SmbConnectivityResult> {
	return invoke<SmbConnectivityResult>('check_smb_connectivity', { ...address });
}

function commandArgs({ libraryId, host, share, username, password, port }: SmbShareLogin) {
	return { libraryId, host, share, username: username ?? '', password: password ?? '', port };
}

export async function registerSmbCredentials(login: SmbShareLogin): Promise<void> {
	await invoke('register_smb_credentials', commandArgs(login));
}

/** The proxy drops the library's login and its open connection, so a deleted library is no longer served. */
export async function forgetSmbCredentials(libraryId: string): Promise<void> {
	await invoke('forget_smb_credentials', { libraryId });
}

const quoted = (value: string | undefined) => (value === undefined ? 'undefined' : `"${value}"`);

export async function scanSmbShare(login: SmbShareLogin): Promise<{ folders: ScannedFolder[] }> {
	const { libraryId, host, share, port } = login;
	if (!host || !share) {
		throw new Error(
			`SMB scan: missing host/share for library "${libraryId}" — host=${quoted(host)} share=${quoted(share)}`
		);
	}
	console.info('SMB SCAN |', { libraryId, host, share, port });
	return invoke<{ folders: ScannedFolder[] }>('scan_smb_share', commandArgs(login));
}
