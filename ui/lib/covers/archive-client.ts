// The Cover Art Archive as the page reaches it: release lookups and the image downloads they point to.
import { createHttpClient, type RequestOptions } from '$lib/platform/http-client';
import { HttpClient } from '$lib/platform/http';
import { fetch } from '$lib/platform/native/http';
import { OUTSIDE_JSON_MAX_BYTES } from '$lib/platform/outside-json';
import { services } from '$lib/platform/settings';
import { serviceHeaders, serviceUserAgent } from './service-headers';
import type { CoverArtRelease } from './thumbnail';

export function CoverArtClient<T = unknown>(path: string, options: RequestOptions = {}) {
	return HttpClient.get<T>(services.coverArtArchive + path, {
		maxBytes: OUTSIDE_JSON_MAX_BYTES,
		...options,
		headers: { ...serviceHeaders(), ...options.headers }
	});
}

export async function lookupCoverArtRelease(mbid: string): Promise<CoverArtRelease> {
	return (await CoverArtClient<CoverArtRelease>('/release/' + mbid)).data;
}

// The client picks its body reader by content type and would read an untyped answer as text, losing its
// bytes; such an answer is announced as plain bytes instead.
const imageClient = createHttpClient(async (url, init) => {
	const response = await fetch(url, init);
	if (response.headers.has('content-type')) return response;
	const headers = new Headers(response.headers);
	headers.set('content-type', 'application/octet-stream');
	return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
});

// Archive answers name their images with plain http addresses. They are upgraded whenever the archive itself
// is reached over https; a stand-in archive on loopback keeps its plain addresses.
export function secureImageUrl(url: string, archiveBase = services.coverArtArchive): string {
	return archiveBase.startsWith('https://') ? url.replaceAll('http://', 'https://') : url;
}

export interface FetchedImage {
	bytes: Uint8Array;
	contentType: string | undefined;
}

export async function fetchImage(url: string, options: RequestOptions = {}): Promise<FetchedImage> {
	const response = await imageClient.get<unknown>(secureImageUrl(url), {
		...options,
		headers: { 'User-Agent': serviceUserAgent(), ...options.headers }
	});
	const contentType = response.headers['content-type'];
	// A text or JSON answer is an error page, not an image: stored, it would stand as the cover for good.
	if (!(response.data instanceof Blob)) throw new Error(`Not an image: ${contentType}`);
	return { bytes: new Uint8Array(await response.data.arrayBuffer()), contentType };
}
