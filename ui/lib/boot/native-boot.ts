// Brings the native side into the state the page expects before the first screen: keys, data folders,
// folder grants, the SMB proxy, and a look at the URL-scheme registration.
import { createDataFolders } from '$lib/db/app-files';
import { listLibraries } from '$lib/db/library-registry.svelte';
import { StoragePaths } from '$lib/db/storage-paths.svelte';
import { mapAsync } from '$lib/platform/flow';
import { allowFolder } from '$lib/platform/fs-scan';
import { invoke } from '$lib/platform/native';
import { isRegistered } from '$lib/platform/native/deepLink';
import { restartSmbProxy } from '$lib/smb/proxy';
import { bindGlobalShortcuts } from './global-shortcuts';

const URL_SCHEME = 'halvix';

/** A root that is gone or moved must not keep the other libraries from their grants. */
async function regrantLibraryFolders(): Promise<void> {
	const folders = listLibraries({ type: 'filesystem' });
	if (folders.length === 0) return;
	console.info('NATIVE BOOT | Restoring permissions for libraries.');
	await mapAsync(folders, (library) => allowFolder({ path: library.rootPath ?? '' }));
}

async function regrantBackupFolder(): Promise<void> {
	const path = StoragePaths.backupFolderPath;
	if (!path) return;
	console.info('NATIVE BOOT | Restoring permissions for backup folder...');
	try {
		await allowFolder({ path });
	} catch (error) {
		console.error('NATIVE BOOT | Backup folder permission restore failed:', error);
	}
}

async function startSmbProxy(): Promise<void> {
	try {
		console.info('NATIVE BOOT | SMB Proxy started |', await restartSmbProxy({ stop: false }));
	} catch (error) {
		console.warn('NATIVE BOOT | SMB proxy failed to start:', error);
	}
}

/** The native setup step registers the scheme; the page only reports what the desktop says, later. */
async function reportSchemeRegistration(): Promise<void> {
	if (await invoke<boolean>('is_sandboxed')) {
		console.info('NATIVE BOOT | Scheme registration skipped (sandboxed environment)');
		return;
	}
	isRegistered(URL_SCHEME).then(
		(registered) => console.info('NATIVE BOOT | Scheme registered:', { registered }),
		(error) => console.warn('NATIVE BOOT | Scheme registration issue:', error)
	);
}

export async function nativeBoot(): Promise<void> {
	bindGlobalShortcuts();
	await StoragePaths.init();
	await createDataFolders();
	await regrantLibraryFolders();
	await regrantBackupFolder();
	await startSmbProxy();
	await reportSchemeRegistration();
}
