// The URL a renderer plays a library track from: its offline copy, its file, the SMB proxy or the DLNA server,
// depending on the library's type and on which of its addresses answers right now.
import { getAlbumOfTrack } from '$lib/db/albums';
import { trackFileExists, trackFileUrl } from '$lib/db/app-files';
import { getLibrary, type LibraryRecord } from '$lib/db/library-registry.svelte';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { isOffline } from './offline-marks.svelte';
import { LOCAL_HREF, getSelectedRenderer } from './renderers.svelte';

export interface ResolvableTrack {
	trackId: string;
	title?: string;
	sourceRef?: string;
	href?: string;
	[field: string]: unknown;
}

type UrlBuilder = (track: ResolvableTrack, library: LibraryRecord) => string;

function unresolvable(track: ResolvableTrack, reason: string): Error {
	return new Error(`Cannot resolve track "${track.title}": ${reason}`);
}

const builders: Record<string, UrlBuilder> = {
	filesystem(track, library) {
		if (library.pathAvailable !== true)
			throw unresolvable(track, 'Filesystem path is currently unavailable.');
		const href = `file://${track.sourceRef}`;
		console.info('RESOLVE HREF | FILESYSTEM |', track.title, href);
		return href;
	},
	smb(track, library) {
		const { lanAvailable, tailscaleAvailable } = library;
		if (lanAvailable !== true && tailscaleAvailable !== true)
			throw unresolvable(
				track,
				`SMB library is unreachable (LAN: ${lanAvailable}, Tailscale: ${tailscaleAvailable})`
			);
		const path = String(track.sourceRef).split('/').map(encodeURIComponent).join('/');
		const href = `${SmbProxyEndpoint.baseUrl}/smb/${library.libraryId}/${path}`;
		console.info('RESOLVE HREF | SMB |', track.title, href);
		return href;
	},
	dlna(track, library) {
		const lan = library.lanAvailable === true;
		const vpn = library.tailscaleAvailable === true;
		if (!lan && !vpn)
			throw unresolvable(track, `DLNA library is unreachable (LAN: ${lan}, Tailscale: ${vpn})`);
		const address = lan ? library.ip : library.tailscaleIp;
		const href = `http://${address}:8200/MediaItems/${track.sourceRef}`;
		console.info(lan ? 'RESOLVE HREF | LAN |' : 'RESOLVE HREF | TAILSCALE |', { title: track.title, href });
		return href;
	}
};

/** An offline copy is only ever played here: a network renderer cannot read this machine's files. */
async function offlineCopyUrl(track: ResolvableTrack): Promise<string | undefined> {
	const marked = await isOffline({ itemId: track.trackId });
	if (getSelectedRenderer().href !== LOCAL_HREF || !marked) return undefined;
	if (!(await trackFileExists(track.trackId))) return undefined;
	const href = await trackFileUrl(track.trackId);
	console.info('RESOLVE HREF | OFFLINE |', track.title, href);
	return href;
}

export async function resolveTrackHref<T extends ResolvableTrack>(track: T): Promise<T & { href: string }> {
	const offline = await offlineCopyUrl(track);
	if (offline) return { ...track, href: offline };
	const album = await getAlbumOfTrack(track.trackId);
	if (!album) throw new Error(`Album not found for track: ${track.trackId}`);
	const library = getLibrary(album.libraryId);
	const build = Object.hasOwn(builders, library.type) ? builders[library.type] : undefined;
	if (!build) throw new Error(`Unsupported library type: "${library.type}" for track: ${track.trackId}`);
	return { ...track, href: build(track, library) };
}
