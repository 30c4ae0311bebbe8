// Fetches an album's cover from the Cover Art Archive into the covers folder and records that it is there.
import { writeCoverFile } from '$lib/db/app-files';
import { markCoverAvailable } from '$lib/db/covers';
import { coverFileName } from '$lib/db/file-names';
import type { AlbumRecord } from '$lib/db/records';
import { requireMbid } from '$lib/musicbrainz/mbid';
import { HttpError } from '$lib/platform/http-client';
import { fetchImage, lookupCoverArtRelease } from './archive-client';
import { coverExtension } from './image-type';
import { pickThumbnail } from './thumbnail';

export class CoverNotFoundError extends Error {
	override name = 'CoverNotFoundError';
	constructor(
		title: string,
		readonly albumId: string
	) {
		super(`Cover not found for ${title}`);
	}
}

export type AlbumWithCovers = AlbumRecord & { covers: string[] };

// The release id comes from file tags and becomes part of the archive address.
function releaseIdOf(album: AlbumRecord): string | undefined {
	const id = album.musicbrainz_albumid;
	if (id === undefined || id === null || id === '') return undefined;
	return requireMbid(id, 'release');
}

async function orCoverNotFound<T>(album: AlbumRecord, request: () => Promise<T>): Promise<T> {
	try {
		return await request();
	} catch (error) {
		if (error instanceof HttpError && error.response.status === 404)
			throw new CoverNotFoundError(album.title, album.albumId);
		throw error;
	}
}

export async function downloadAlbumCover(album: AlbumRecord): Promise<AlbumWithCovers> {
	const releaseId = releaseIdOf(album);
	if (!releaseId) {
		console.debug('DOWNLOAD COVER | MISS | Missing MBID | ' + album.title);
		return { ...album, covers: [] };
	}
	const release = await orCoverNotFound(album, () => lookupCoverArtRelease(releaseId));
	const downloadUrl = pickThumbnail(release);
	console.debug('DOWNLOAD COVER | FOUND |', { title: album.title, downloadUrl });
	const image = await orCoverNotFound(album, () => fetchImage(downloadUrl));
	const filename = coverFileName(album.albumId, coverExtension(image.contentType));
	const result = await writeCoverFile({ filename, data: image.bytes });
	console.debug('DOWNLOAD COVER | STORED |', { title: album.title, result });
	await markCoverAvailable(album.albumId, [filename]);
	console.debug('DOWNLOAD COVER | UPDATED |', album.albumId);
	return { ...album, covers: [filename] };
}
