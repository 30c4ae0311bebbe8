// What the cover view shows for one album: the stored cover, else one fetched now, else nothing (the
// placeholder). A cover found missing is remembered, so it is not asked for again each time it is shown.
import { coverObjectUrl } from '$lib/db/app-files';
import { getCover, markCoverMissing } from '$lib/db/covers';
import type { AlbumRecord } from '$lib/db/records';
import { errorMessage } from '$lib/platform/native/errors';
import { downloadAlbumCover } from './download';

export interface LoadCoverOptions {
	/** Asked only when the cover has to be fetched. */
	isOffline: () => boolean;
	/** Called when a download starts. */
	onDownloading: () => void;
}

/** An object URL of the cover's bytes, which the caller revokes; undefined for the placeholder. */
export async function loadCover(
	album: AlbumRecord,
	{ isOffline, onDownloading }: LoadCoverOptions
): Promise<string | undefined> {
	const record = await getCover(album.albumId);
	if (record?.status === 'missing') return undefined;
	const stored = record?.status === 'available' ? record.paths[0] : undefined;
	if (stored) {
		try {
			return await coverObjectUrl(stored);
		} catch (error) {
			console.debug('ALBUM COVER | LOCAL LOAD FAILED |', { title: album.title, error: errorMessage(error) });
		}
	}
	if (isOffline()) return undefined;
	onDownloading();
	try {
		const [file] = (await downloadAlbumCover(album)).covers;
		if (file) return await coverObjectUrl(file);
	} catch (error) {
		console.error('DOWNLOAD COVER | FAILURE |', { title: album.title, message: errorMessage(error) });
	}
	await markCoverMissing(album.albumId);
	return undefined;
}
