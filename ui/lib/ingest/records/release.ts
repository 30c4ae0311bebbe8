// An album's format, types, status, edition, medium and credits, from its tags and, when enrichment has
// them, its MusicBrainz release group and release. Each rule stands alone: one that lacks its input
// leaves its field at the start value and the others still apply.

import type { AlbumRecord } from '$lib/db/records';

export type ReleaseClassification = Pick<
	AlbumRecord,
	'format' | 'type' | 'types' | 'status' | 'edition' | 'media' | 'composers' | 'conductors' | 'performers'
>;

type TagText = string | readonly string[] | null | undefined;

export interface ClassifyInput {
	sampleTrack: {
		releasetype?: TagText;
		releasestatus?: string | null;
		album?: string | null;
		albumartist?: string | null;
	};
	/** Track records; their `composer`, `conductor` and `performer` (a text or a list) are read. */
	allTracks?: readonly Record<string, unknown>[];
	mbReleaseGroup?: {
		'primary-type'?: string | null;
		'secondary-types'?: string[] | null;
		title?: string | null;
	};
	mbRelease?: {
		packaging?: string | null;
		media?: { format?: string | null }[] | null;
		status?: string | null;
		title?: string | null;
	};
}

const FORMAT_BY_RELEASE_TYPE: Record<string, string> = {
	album: 'lp',
	single: 'single',
	ep: 'ep',
	broadcast: 'broadcast',
	other: 'other'
};

const MEDIA_BY_FORMAT: Record<string, string> = {
	Vinyl: 'vinyl',
	CD: 'optical',
	SACD: 'optical',
	DVD: 'optical',
	Cassette: 'tape',
	DAT: 'tape'
};

const STATUS_BY_NAME: Record<string, string> = {
	official: 'official',
	bootleg: 'bootleg',
	promotion: 'promo'
};

// [secondary type of a release group, substring of a tag's release type, type value], in rule order.
const TYPE_ROWS: [string, string, string][] = [
	['Compilation', 'compilation', 'compilation'],
	['Live', 'live', 'live'],
	['Soundtrack', 'soundtrack', 'soundtrack'],
	['DJ-mix', 'dj-mix', 'dj-mix'],
	['Remix', 'remix', 'remix-album'],
	['Audio drama', 'audio drama', 'rock-opera'],
	['Spokenword', 'spokenword', 'audiobook'],
	['Audiobook', 'audiobook', 'audiobook'],
	['Interview', 'interview', 'interview'],
	['Demo', 'demo', 'demo']
];

export const TYPE_PRIORITY = [
	'live',
	'compilation',
	'collection',
	'soundtrack',
	'dj-mix',
	'remix-album',
	'rock-opera',
	'audiobook',
	'interview',
	'demo'
];

function own(table: Record<string, string>, key: string): string | undefined {
	return Object.hasOwn(table, key) ? table[key] : undefined;
}

function firstText(value: TagText): string | undefined {
	return typeof value === 'string' ? value : (value?.[0] ?? undefined);
}

function distinct(values: string[]): string[] {
	return [...new Set(values)];
}

function formatOf({ sampleTrack, mbReleaseGroup, mbRelease }: ClassifyInput): string {
	if (mbRelease?.packaging === 'Box') return 'box-set';
	const primary = mbReleaseGroup?.['primary-type'];
	const fromGroup = primary ? own(FORMAT_BY_RELEASE_TYPE, primary.toLowerCase()) : undefined;
	if (fromGroup) return fromGroup;
	const tagType = firstText(sampleTrack.releasetype);
	return (tagType && own(FORMAT_BY_RELEASE_TYPE, tagType.toLowerCase())) || 'lp';
}

function mediaOf({ mbRelease }: ClassifyInput): string | undefined {
	const format = mbRelease?.media?.[0]?.format;
	return format ? own(MEDIA_BY_FORMAT, format) : undefined;
}

function statusOf({ sampleTrack, mbRelease }: ClassifyInput): string {
	const status = mbRelease?.status || sampleTrack.releasestatus;
	return (status && own(STATUS_BY_NAME, status.toLowerCase())) || 'official';
}

function editionOf({ sampleTrack, mbReleaseGroup, mbRelease }: ClassifyInput): string | undefined {
	const title = (mbRelease?.title ?? mbReleaseGroup?.title ?? sampleTrack.album ?? '').toLowerCase();
	if (title.includes('remaster')) return 'remaster';
	if (title.includes('reissue')) return 'reissue';
	if (title.includes('deluxe') || title.includes('limited')) return 'limited';
	return undefined;
}

function typesOf({ sampleTrack, mbReleaseGroup, mbRelease }: ClassifyInput): string[] {
	const secondary = mbReleaseGroup?.['secondary-types'] ?? [];
	const fromGroup = distinct(
		secondary.flatMap((name) => TYPE_ROWS.filter(([group]) => group === name).map(([, , type]) => type))
	);
	if (fromGroup.length > 0) return fromGroup;
	const releaseType = (firstText(sampleTrack.releasetype) ?? '').toLowerCase();
	const fromTags = releaseType
		? TYPE_ROWS.filter(([, tag]) => releaseType.includes(tag)).map(([, , type]) => type)
		: [];
	const collectionTitle = mbRelease?.title || mbReleaseGroup?.title || '';
	if (sampleTrack.albumartist && /best of|greatest hits|anthology/i.test(collectionTitle))
		fromTags.push('collection');
	return distinct(fromTags);
}

function credits(
	tracks: ClassifyInput['allTracks'],
	field: 'composer' | 'conductor' | 'performer'
): string[] {
	const values = (tracks ?? []).flatMap((track) => {
		const value = track[field] as TagText;
		return typeof value === 'string' ? [value] : (value ?? []);
	});
	return distinct(values.filter((value) => !!value));
}

export function classifyRelease(input: ClassifyInput): ReleaseClassification {
	const types = typesOf(input);
	const type = types.length === 0 ? 'studio' : (TYPE_PRIORITY.find((t) => types.includes(t)) ?? types[0]);
	const classification: ReleaseClassification = {
		format: formatOf(input),
		type,
		types: types.length === 0 ? ['studio'] : types,
		status: statusOf(input),
		composers: credits(input.allTracks, 'composer'),
		conductors: credits(input.allTracks, 'conductor'),
		performers: credits(input.allTracks, 'performer').filter((name) => name !== input.sampleTrack.albumartist)
	};
	const edition = editionOf(input);
	if (edition) classification.edition = edition;
	const media = mediaOf(input);
	if (media) classification.media = media;
	return classification;
}
