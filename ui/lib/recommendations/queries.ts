// The release-group searches one album leads to: its period, its region and its genre's classics, each
// keeping the album's own artist out of the answers.
import type { AlbumRecord } from '$lib/db/records';
import { escapeLucene } from '$lib/musicbrainz/client';
import type { RecommendationQuery, SeedItem } from './records';

const countryWords: Record<string, string[]> = {
	GB: ['british', 'uk', 'english'],
	US: ['american', 'usa', 'us'],
	FR: ['french'],
	DE: ['german'],
	IT: ['italian'],
	JP: ['japanese']
};

export type SeedAlbum = Pick<AlbumRecord, 'albumId' | 'title' | 'albumartist'> & {
	genre?: unknown;
	year?: unknown;
	releasecountry?: unknown;
};

export function seedItemOf(album: SeedAlbum): SeedItem {
	if (!album.title || !album.albumartist || !album.albumId)
		throw new Error('Incomplete album metadata for recommendation');
	return { id: album.albumId, type: 'album', label: `${album.title} by ${album.albumartist}` };
}

/** The leading digits of a year or a date text; 0 when there are none. */
function leadingYear(year: unknown): number {
	return Number.parseInt(String(year ?? ''), 10) || 0;
}

function countryClause(country: string): string {
	const words = Object.hasOwn(countryWords, country) ? countryWords[country] : [];
	return words.length > 0 ? `AND (tag:"${words.join('" OR tag:"')}")` : '';
}

/** The tag values are escaped: a quote or a colon in a genre or an artist must not reshape the search. */
export function buildRecommendationQueries(album: SeedAlbum): RecommendationQuery[] {
	const genre = typeof album.genre === 'string' ? album.genre : '';
	if (!genre) return [];
	const exclusion = `AND NOT artistname:"${escapeLucene(album.albumartist)}"`;
	const tag = `tag:"${escapeLucene(genre)}"`;
	const year = leadingYear(album.year);
	const country = typeof album.releasecountry === 'string' ? album.releasecountry : '';
	const queries: RecommendationQuery[] = [
		year
			? {
					label: 'discovery-period',
					query: `${tag} AND firstreleasedate:[${year - 2} TO ${year + 2}] ${exclusion}`
				}
			: { label: 'discovery-genre', query: `${tag} ${exclusion}` }
	];
	if (country)
		queries.push({ label: 'discovery-regional', query: `${tag} ${countryClause(country)} ${exclusion}` });
	queries.push({
		label: 'discovery-classic',
		query: `${tag} AND (tag:classic OR tag:essential OR tag:masterpiece) ${exclusion}`
	});
	return queries;
}
