// A DLNA-server library, read with the layout of the usual media server: album folders are the music-album
// containers inside the container titled "Album" directly below object "1", and a folder's tracks are the
// music-track items found below its container.
import { getLibrary } from '$lib/db/library-registry.svelte';
import { dlnaServerUrl } from '$lib/devices/dlna-ping';
import { MUSIC_ALBUM_CLASS, MUSIC_TRACK_CLASS } from '$lib/devices/didl';
import { keptUpnpDeviceClient } from '$lib/devices/kept-device-clients';
import { assertNonEmptyString } from '$lib/utils/values';
import { createDlnaBrowser, type DlnaItem } from './dlna-browser';
import type { FolderListing, FolderTrackItem } from './folder-entries';
import { toFolderEntries } from './folder-listing';
import { parseSourceId } from './source-id';

async function collect<T>(walk: AsyncIterable<T>): Promise<T[]> {
	const all: T[] = [];
	for await (const value of walk) all.push(value);
	return all;
}

export async function listDlnaAlbumFolders({ libraryId }: { libraryId: string }): Promise<FolderListing> {
	assertNonEmptyString(libraryId, 'libraryId');
	const { ip, href } = getLibrary(libraryId);
	const server = ip ? dlnaServerUrl(ip) : undefined;
	if (!server) throw new Error(`Invalid DLNA server address for library ${libraryId}: ${ip}`);
	const url = `${server}/rootDesc.xml`;
	console.info('SCAN LIBRARY | DLNA |', { url, ip, href });

	const browser = createDlnaBrowser({ deviceClient: keptUpnpDeviceClient(url), libraryId });
	const top = await collect(browser.iterateFolders({ objectId: '1', maxLevel: 1 }));
	const albums = top.find((folder) => folder.title === 'Album');
	if (!albums) throw new Error(`No "Album" container below object 1 on the DLNA server ${url}`);
	const folders = await collect(
		browser.iterateFolders({ objectId: albums.id, folderClass: MUSIC_ALBUM_CLASS, maxLevel: 1 })
	);
	return toFolderEntries(folders, { sourceType: 'dlna', libraryId }, ({ id, title }, sourceId) => ({
		id,
		title,
		sourceId,
		path: id,
		libraryId,
		sourceType: 'dlna'
	}));
}

/** A media URL of the form base + "/MediaItems/" + file name gives the file name. */
export function dlnaSourceRef(href: string, base: string): string {
	const withoutBase = base ? href.replaceAll(base, '') : href;
	return withoutBase.replaceAll('MediaItems', '').replaceAll('/', '');
}

export async function listDlnaFolderTracks({
	sourceId,
	libraryId
}: {
	sourceId: string;
	libraryId: string;
}): Promise<FolderTrackItem[]> {
	const href = getLibrary(libraryId).href ?? '';
	const base = href.replaceAll('/rootDesc.xml', '');
	const browser = createDlnaBrowser({ deviceClient: keptUpnpDeviceClient(href), libraryId });
	const entries = await collect(browser.iterate({ objectId: parseSourceId(sourceId).nativeId }));
	return entries
		.filter((entry): entry is DlnaItem => entry.class === MUSIC_TRACK_CLASS)
		.map((item) => ({
			...item,
			sourceRef: dlnaSourceRef(item.href, base),
			sourceTrackId: item.id,
			sourceType: 'dlna' as const
		}));
}
