// The MusicBrainz web service (version 2) as the page asks it: JSON requests through the shared gate, the
// release-group searches and the release-group and release lookups.
import { serviceHeaders } from '$lib/covers/service-headers';
import { HttpError, type HttpResponse, type RequestOptions } from '$lib/platform/http-client';
import { HttpClient } from '$lib/platform/http';
import { OUTSIDE_JSON_MAX_BYTES } from '$lib/platform/outside-json';
import { services } from '$lib/platform/settings';
import { requireMbid } from './mbid';
import {
	recordingRows,
	toReleaseGroupSummary,
	toReleaseSummary,
	type MbRelease,
	type MbReleaseGroup,
	type MusicBrainzErrorCategory,
	type RecordingRow,
	type ReleaseGroupSummary,
	type ReleaseSummary
} from './records';
import { musicBrainzGate } from './request-gate';

export type QueryParams = Record<string, string | number>;

// Behind the one-a-second gate a silent answer would hold enrichment, the matching screens and
// recommendations: a lookup ends once the service has sent nothing for this long.
const LOOKUP_MS = 4000;
// A box set's release with its recordings runs to megabytes, which a slow link takes many seconds to bring
// while never falling silent; a trickling answer still ends at this bound.
const LOOKUP_DEADLINE_MS = 60_000;

/** A failure that says which kind it is; "content" means the service answered with nothing usable. */
export class MusicBrainzError extends Error {
	override name = 'MusicBrainzError';
	constructor(
		message: string,
		readonly category: MusicBrainzErrorCategory
	) {
		super(message);
	}
}

export function MusicBrainzClient<T = unknown>(
	path: string,
	params: QueryParams = {},
	options: RequestOptions = {}
): Promise<HttpResponse<T>> {
	const query = new URLSearchParams({ fmt: 'json' });
	for (const [name, value] of Object.entries(params)) query.append(name, String(value));
	const url = `${services.musicbrainzApi}${path}?${query}`;
	return musicBrainzGate.run(() =>
		HttpClient.get<T>(url, {
			timeout: LOOKUP_MS,
			stallTimeout: LOOKUP_MS,
			deadline: LOOKUP_DEADLINE_MS,
			maxBytes: OUTSIDE_JSON_MAX_BYTES,
			...options,
			headers: { ...serviceHeaders(), ...options.headers }
		})
	);
}

export function categorizeMusicBrainzError(error: unknown): MusicBrainzErrorCategory {
	const status = error instanceof HttpError ? error.response.status : undefined;
	if (status === undefined) return 'network';
	if (status >= 500) return 'server';
	return status >= 400 ? 'client' : 'network';
}

/** The error's own category, else the one its status gives. */
export function musicBrainzErrorCategory(error: unknown): MusicBrainzErrorCategory {
	return error instanceof MusicBrainzError ? error.category : categorizeMusicBrainzError(error);
}

// Every character the search syntax gives a meaning to, "&&" and "||" included by their single characters.
const luceneSpecial = /[+\-&|!(){}[\]^"~*?:\\/]/g;

/** A value that stays one literal phrase between double quotes, whatever it holds. */
export function escapeLucene(value: string): string {
	return value.replace(luceneSpecial, '\\$&');
}

export interface SearchOptions extends RequestOptions {
	limit?: number;
	offset?: number;
}

export async function searchMusicBrainz<T = unknown>(
	entity: string,
	query: string,
	{ limit = 25, offset = 0, ...options }: SearchOptions = {}
): Promise<T> {
	return (await MusicBrainzClient<T>('/' + entity, { query, limit, offset }, options)).data;
}

export async function searchReleaseGroups(
	{ artist, album, type }: { artist?: string; album?: string; type?: string },
	options: SearchOptions = {}
): Promise<ReleaseGroupSummary[]> {
	const terms: [field: string, value: string | undefined][] = [
		['releasegroup', album],
		['artist', artist],
		['primarytype', type]
	];
	const query = terms
		.filter(([, value]) => value)
		.map(([field, value]) => `${field}:"${escapeLucene(value!)}"`)
		.join(' AND ');
	const answer = await searchMusicBrainz<{ 'release-groups'?: MbReleaseGroup[] }>('release-group', query, {
		limit: 10,
		...options
	});
	const groups = (answer['release-groups'] ?? []).map(toReleaseGroupSummary);
	if (groups.length === 0) throw new MusicBrainzError('No results found on MusicBrainz.', 'content');
	return groups;
}

function includes(chosen: [name: string, wanted: boolean][]): string {
	return chosen
		.filter(([, wanted]) => wanted)
		.map(([name]) => name)
		.join('+');
}

export async function lookupReleaseGroup(
	id: string,
	{ includeArtistCredits = true, includeReleases = true, includeGenres = true, includeTags = true } = {}
): Promise<MbReleaseGroup> {
	const inc = includes([
		['artist-credits', includeArtistCredits],
		['releases', includeReleases],
		['genres', includeGenres],
		['tags', includeTags]
	]);
	const path = '/release-group/' + requireMbid(id, 'release group');
	return (await MusicBrainzClient<MbReleaseGroup>(path, { inc })).data;
}

export async function lookupRelease(
	id: string,
	{ includeArtistCredits = true, includeRecordings = false, includeReleaseGroups = true } = {}
): Promise<MbRelease> {
	const inc = includes([
		['artist-credits', includeArtistCredits],
		['recordings', includeRecordings],
		['release-groups', includeReleaseGroups]
	]);
	return (await MusicBrainzClient<MbRelease>('/release/' + requireMbid(id, 'release'), { inc })).data;
}

export async function getReleaseGroupWithReleases(
	id: string
): Promise<{ releaseGroup: ReleaseGroupSummary; releases: ReleaseSummary[] }> {
	const group = await lookupReleaseGroup(id);
	return {
		releaseGroup: toReleaseGroupSummary(group),
		releases: (group.releases ?? []).map(toReleaseSummary)
	};
}

export async function getReleaseRecordings(
	releaseId: string
): Promise<{ release: ReleaseSummary; recordings: RecordingRow[] }> {
	const release = await lookupRelease(releaseId, { includeRecordings: true });
	return { release: toReleaseSummary(release), recordings: recordingRows(release) };
}
