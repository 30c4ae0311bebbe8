// Creating a library of each source type under its fixed id: a local folder and an SMB share by a hash of
// where they are, a DLNA server by its device's UDN. Creating one again only refreshes what may change.
import { hashId } from '$lib/platform/hash-id';
import { BatchStrategy, mapAsync } from '$lib/platform/flow';
import { errorMessage } from '$lib/platform/native';
import {
	addLibrary,
	hasLibrary,
	listLibraries,
	setLibraryPassword,
	updateLibrary
} from '$lib/db/library-registry.svelte';
import { countLibraryAlbums } from '$lib/db/albums';
import { deleteLibrary } from './library-removal';
import { registerSmbCredentials } from '$lib/smb/commands';
import type { DeviceDescription } from '$lib/devices/device-description';

export function createFilesystemLibrary({
	rootPath,
	friendlyName
}: {
	rootPath: string;
	friendlyName?: string;
}): string {
	const libraryId = hashId(rootPath, 'filesystem');
	if (hasLibrary(libraryId)) {
		updateLibrary(libraryId, { friendlyName });
		return libraryId;
	}
	addLibrary({
		libraryId,
		type: 'filesystem',
		friendlyName,
		rootPath,
		enabled: true,
		pathAvailable: true
	});
	return libraryId;
}

export interface SmbLibraryInput {
	host: string;
	share: string;
	username?: string;
	password?: string;
	port?: number;
	friendlyName?: string;
}

/** Port and user take no part in the id: one host and share is one library, whoever logs in. */
export async function createSmbLibrary({
	host,
	share,
	username,
	password,
	port,
	friendlyName
}: SmbLibraryInput): Promise<string> {
	const libraryId = hashId(`${host}/${share}`, 'smb');
	const fields = { host, share, username, port, friendlyName };
	if (hasLibrary(libraryId)) updateLibrary(libraryId, fields);
	else addLibrary({ ...fields, libraryId, type: 'smb', enabled: true, proxyAvailable: true });
	// A password the secret store refuses is held for this session, so the share works now, and the record
	// is marked for the library's screen to ask for it again; the registry logs the refusal. A share without
	// one needs no secret store: an earlier password is only removed, where it can be.
	await setLibraryPassword(libraryId, password ?? '').catch(() => {});
	await registerSmbCredentials({ libraryId, host, share, username, password, port });
	return libraryId;
}

export interface DlnaLibraryInput {
	device: DeviceDescription;
	ip?: string;
	tailscaleIp?: string;
	friendlyName?: string;
	lanAvailable?: boolean;
	tailscaleAvailable?: boolean;
}

export async function createDlnaLibrary({
	device,
	ip,
	tailscaleIp,
	friendlyName,
	lanAvailable,
	tailscaleAvailable
}: DlnaLibraryInput): Promise<string> {
	const libraryId = device.UDN ?? '';
	const reachable = { ip, tailscaleIp, friendlyName, lanAvailable, tailscaleAvailable };
	if (hasLibrary(libraryId)) {
		updateLibrary(libraryId, reachable);
	} else {
		addLibrary({
			...device,
			libraryId,
			type: 'dlna',
			...reachable,
			href: device.location,
			enabled: true
		});
	}
	await removeDuplicateDlnaLibraries({ libraryId, friendlyName });
	return libraryId;
}

/**
 * A server that comes back under a new UDN leaves its former library behind under the same name; that one
 * is removed, but only while it holds no albums: a name is no proof of identity, and any device on the
 * network could announce another's name to wipe its library. One with albums is kept, with a warning.
 */
export async function removeDuplicateDlnaLibraries({
	libraryId,
	friendlyName
}: {
	libraryId: string;
	friendlyName?: string;
}): Promise<void> {
	if (!friendlyName) return;
	const duplicates = listLibraries({ type: 'dlna' })
		.filter((library) => library.libraryId !== libraryId && library.friendlyName === friendlyName)
		.map((library) => library.libraryId);
	if (duplicates.length === 0) return;
	console.info('CLEANUP DUPLICATE DLNA | Found |', {
		friendlyName,
		currentLibraryId: libraryId,
		duplicateLibraryIds: duplicates
	});
	const { results, errors } = await mapAsync(
		duplicates,
		async (duplicateId) => {
			if ((await countLibraryAlbums(duplicateId)) > 0) {
				console.warn('CLEANUP DUPLICATE DLNA | Kept, it holds albums |', {
					friendlyName,
					currentLibraryId: libraryId,
					duplicateLibraryId: duplicateId
				});
				return undefined;
			}
			console.info('CLEANUP DUPLICATE DLNA | Removing:', duplicateId);
			await deleteLibrary(duplicateId);
			return duplicateId;
		},
		{ strategy: BatchStrategy.collect }
	);
	console.info('CLEANUP DUPLICATE DLNA | Results:', {
		results,
		errors: errors.map(({ item, error }) => ({ libraryId: item, error: errorMessage(error) }))
	});
}
