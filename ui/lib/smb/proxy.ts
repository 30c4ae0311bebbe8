// The local SMB streaming proxy seen from the page: (re)start it and hand it every SMB library's login.
import { errorMessage, invoke } from '$lib/platform/native';
import { BatchStrategy, mapAsync } from '$lib/platform/flow';
import { registerSmbCredentials } from './commands';
import {
	getLibraryPassword,
	listLibraries,
	updateLibrary,
	type LibraryRecord
} from '$lib/db/library-registry.svelte';
import { setSmbProxyBaseUrl } from './proxy-endpoint.svelte';

/** Over the tailnet only when the LAN is out of reach and the tailnet is not. */
function proxyHost(library: LibraryRecord): string | undefined {
	if (library.lanAvailable === false && library.tailscaleAvailable === true) {
		if (!library.tailscaleIp) throw new Error(`SMB tailscale host is missing: ${library.libraryId}`);
		return library.tailscaleIp;
	}
	return library.host;
}

async function registerLibrary(library: LibraryRecord): Promise<void> {
	await registerSmbCredentials({
		libraryId: library.libraryId,
		host: proxyHost(library),
		share: library.share,
		username: library.username,
		password: await getLibraryPassword(library.libraryId),
		port: library.port
	});
	updateLibrary(library.libraryId, { proxyAvailable: true });
}

/** One library's failure must not keep the others from being served. */
export async function registerSmbLibraries(smbLibraries: LibraryRecord[]): Promise<void> {
	const { errors } = await mapAsync(smbLibraries, registerLibrary, { strategy: BatchStrategy.collect });
	if (errors.length === 0) return;
	for (const { item } of errors) updateLibrary(item.libraryId, { proxyAvailable: false });
	const parts = errors.map(({ item, error }) => `${item.libraryId}: ${errorMessage(error)}`);
	throw new Error(`SMB proxy credentials failed: ${parts.join(', ')}`);
}

async function registerEveryLibrary(): Promise<void> {
	const smbLibraries = listLibraries({ type: 'smb' });
	if (smbLibraries.length === 0) {
		console.info('SMB: No libraries to register credentials');
		return;
	}
	await registerSmbLibraries(smbLibraries);
}

export async function restartSmbProxy({ stop = true }: { stop?: boolean } = {}): Promise<string> {
	if (stop) await invoke('stop_smb_proxy');
	const proxyUrl = await invoke<string>('start_smb_proxy');
	// Before the log line: the console forwarder writes the key of the current URL as <key>.
	setSmbProxyBaseUrl(proxyUrl);
	console.info('SMB PROXY | Started |', { proxyUrl });
	await registerEveryLibrary();
	return proxyUrl;
}
