// The local SMB streaming proxy seen from the page: (re)start it and hand it every SMB library's login.
import { errorMessage, invoke } from '$lib/platform/native';
import { registerSmbCredentials } from './commands';
import {
	getLibraryPassword,
	listLibraries,
	updateLibrary,
	type LibraryRecord
} from '$lib/db/library-registry.svelte';
import { SmbProxyEndpoint } from './proxy-endpoint.svelte';

/** Over the tailnet only when the LAN is out of reach and the tailnet is not. */
function proxyHost(library: LibraryRecord): string | undefined {
	if (library.lanAvailable === false && library.tailscaleAvailable === true) {
		if (!library.tailscaleIp) throw new Error(`SMB tailscale host is missing: ${library.libraryId}`);
		return library.tailscaleIp;
	}
	return library.host;
}

async function registerCredentials(library: LibraryRecord): Promise<void> {
	await registerSmbCredentials({
		libraryId: library.libraryId,
		host: proxyHost(library),
		share: library.share,
		username: library.username,
		password: await getLibraryPassword(library.libraryId),
		port: library.port
	});
}

export async function restartSmbProxy({ stop = true }: { stop?: boolean } = {}): Promise<string> {
	if (stop) await invoke('stop_smb_proxy');
	const baseUrl = await invoke<string>('start_smb_proxy');
	console.info('SMB PROXY | Started |', baseUrl);
	SmbProxyEndpoint.baseUrl = baseUrl;

	const smbLibraries = listLibraries({ type: 'smb' });
	if (smbLibraries.length === 0) {
		console.info('SMB: No libraries to register credentials');
		return baseUrl;
	}
	const failures: string[] = [];
	for (const library of smbLibraries) {
		try {
			await registerCredentials(library);
			updateLibrary(library.libraryId, { proxyAvailable: true });
		} catch (error) {
			updateLibrary(library.libraryId, { proxyAvailable: false });
			failures.push(`${library.libraryId}: ${errorMessage(error)}`);
		}
	}
	if (failures.length > 0) throw new Error(`SMB proxy credentials failed: ${failures.join(', ')}`);
	return baseUrl;
}
