// An SMB-share library: its album folders come from one native share scan, and keep their files, so a
// folder's tracks are listed from the stored record and read through the local streaming proxy.
import { getLibraryPassword } from '$lib/db/library-registry.svelte';
import { scanSmbShare } from '$lib/smb/commands';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import type { FolderListing, FolderTrackItem } from './folder-entries';
import { toFolderEntries } from './folder-listing';
import { getFolder } from './folder-store';

export async function listSmbAlbumFolders({
	libraryId,
	host,
	share,
	username,
	port
}: {
	libraryId: string;
	host?: string;
	share?: string;
	username?: string;
	port?: number;
}): Promise<FolderListing> {
	const password = await getLibraryPassword(libraryId);
	const { folders } = await scanSmbShare({ libraryId, host, share, username, password, port });
	return toFolderEntries(
		folders,
		{ sourceType: 'smb', libraryId },
		({ id, title, path, items }, sourceId) => ({
			id,
			sourceId,
			title,
			path,
			items,
			libraryId,
			sourceType: 'smb'
		})
	);
}

/** The proxy's URL of a file of the share: each folder and the name encoded, the slashes kept. */
export function smbTrackHref(libraryId: string, path: string): string {
	const encoded = path.split('/').map(encodeURIComponent).join('/');
	return `${SmbProxyEndpoint.baseUrl}/smb/${libraryId}/${encoded}`;
}

export async function listSmbFolderTracks({
	sourceId,
	libraryId
}: {
	sourceId: string;
	libraryId: string;
}): Promise<FolderTrackItem[]> {
	const items = (await getFolder(sourceId))?.items;
	if (!items) throw new Error(`Folder items not found: ${sourceId}`);
	return items.map(({ id, title, path }) => ({
		id,
		title,
		path,
		href: smbTrackHref(libraryId, path),
		sourceRef: path,
		sourceTrackId: id,
		sourceType: 'smb' as const
	}));
}
