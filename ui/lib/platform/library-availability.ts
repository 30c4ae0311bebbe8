// Whether each enabled library's music can be reached right now, probed the way its type allows and
// written into its registry record, where the screens read it.
import {
	getLibrary,
	getLibraryPassword,
	listLibraries,
	updateLibrary,
	type LibraryRecord
} from '$lib/db/library-registry.svelte';
import { pingDlnaServer } from '$lib/devices/dlna-ping';
import { checkSmbConnectivity } from '$lib/smb/commands';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { ConnectivityState } from './connectivity.svelte';
import { BatchStrategy, mapAsync } from './flow';
import { exists } from './native/fs';
import { fetch } from './native/http';

async function checkFilesystem(library: LibraryRecord) {
	const pathAvailable = await exists(library.rootPath ?? '');
	updateLibrary(library.libraryId, { pathAvailable });
	return { friendlyName: library.friendlyName, type: 'filesystem', pathAvailable };
}

async function checkDlna(library: LibraryRecord) {
	const { libraryId, friendlyName, ip, tailscaleIp } = library;
	const lanAvailable = await pingDlnaServer({ ip, timeout: 1000 });
	updateLibrary(libraryId, { lanAvailable });
	console.debug('CONNECTIVITY |', { friendlyName, ip, lanAvailable });
	const tailscaleAvailable = await pingDlnaServer({ ip: tailscaleIp, timeout: 4000 });
	updateLibrary(libraryId, { tailscaleAvailable });
	console.debug('CONNECTIVITY |', { friendlyName, tailscaleIp, tailscaleAvailable });
	return { friendlyName, type: 'dlna', lanAvailable, tailscaleAvailable };
}

/** More than the proxy's answer of whether it serves a library ever takes. */
const PROXY_ANSWER_BYTES = 4096;

async function proxyServes(libraryId: string): Promise<boolean> {
	// The proxy's answer is a small record: it comes with the head, in one call to the host.
	const response = await fetch(`${SmbProxyEndpoint.baseUrl}/smb/${encodeURIComponent(libraryId)}`, {
		bodyWithHeadBytes: PROXY_ANSWER_BYTES
	});
	const body = await response.json();
	return response.status === 200 && body?.status === 'ok';
}

async function shareReachable(library: LibraryRecord, host: string): Promise<boolean> {
	const result = await checkSmbConnectivity({
		host,
		share: library.share ?? '',
		username: library.username,
		password: await getLibraryPassword(library.libraryId),
		port: library.port
	});
	return result.status === 'ok' && result.access !== 'credentials_required';
}

async function checkSmb(library: LibraryRecord) {
	const { libraryId, friendlyName, host, tailscaleIp } = library;
	const proxyAvailable = await proxyServes(libraryId);
	const lanAvailable = await shareReachable(library, host ?? '');
	updateLibrary(libraryId, { proxyAvailable, lanAvailable });
	console.debug('CONNECTIVITY | Samba |', { friendlyName, host, lanAvailable });
	const tailscaleAvailable = tailscaleIp ? await shareReachable(library, tailscaleIp) : false;
	updateLibrary(libraryId, { tailscaleAvailable });
	console.debug('CONNECTIVITY | Samba |', { friendlyName, tailscaleIp, tailscaleAvailable });
	return { friendlyName, type: 'smb', proxyAvailable, lanAvailable, tailscaleAvailable };
}

const checkers: Record<string, (library: LibraryRecord) => Promise<unknown>> = {
	filesystem: checkFilesystem,
	dlna: checkDlna,
	smb: checkSmb
};

export async function runConnectivityChecks(): Promise<void> {
	const { results } = await mapAsync(
		listLibraries({ disabled: false }),
		(library) => {
			const check = checkers[library.type];
			if (!check) throw new Error(`Unknown library type: ${library.type}`);
			return check(library);
		},
		{ strategy: BatchStrategy.collect }
	);
	console.debug('Connectivity checks results |', results);
}

export function isLibraryAvailable(libraryId: string): boolean {
	if (!libraryId) throw new Error('libraryId is required');
	const library = getLibrary(libraryId);
	if (library.type === 'filesystem') return Boolean(library.pathAvailable);
	if (ConnectivityState.isGlobalOffline) return false;
	return Boolean(library.lanAvailable || library.tailscaleAvailable);
}

export function isLibraryUsable(libraryId: string): boolean {
	if (!libraryId) throw new Error('libraryId is required');
	console.debug('CHECK LIBRARY AVAILABLE |', { library: { libraryId } });
	return getLibrary(libraryId).enabled && isLibraryAvailable(libraryId);
}
