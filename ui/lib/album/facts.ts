// What the album header and the maintenance panel write about an album: the facts line, the badges and
// the release facts. Empty values are dropped here, so the views only lay out what is left.
import { texts } from '$lib/i18n/index.svelte';
import type { AlbumRecord, TrackRecord } from '$lib/db/records';
import { codecLabel } from '$lib/utils/text';
import { formatMinutes } from '$lib/utils/time';

type Value = unknown;

const present = (value: string) => value !== '';

function asText(value: Value): string {
	if (value === undefined || value === null) return '';
	return Array.isArray(value) ? value.filter(Boolean).join(', ') : String(value);
}

function joinPresent(values: Value[], separator: string): string {
	return values.map(asText).filter(present).join(separator);
}

/** Year, track count and duration; the track count is always there, even as 0. */
export function albumFacts(album: AlbumRecord, tracks: TrackRecord[]): string[] {
	const duration = Number.isFinite(album.duration) ? formatMinutes(album.duration) : '';
	return [asText(album.year), `${tracks.length} ${texts().album.tracks}`, duration].filter(present);
}

export function albumBadges(album: AlbumRecord, tracks: TrackRecord[]): string[] {
	const discs = Number.isFinite(album.disks)
		? `${album.disks} ${album.disks === 1 ? texts().album.disc : texts().album.discs}`
		: '';
	const badges = [codecLabel(tracks[0]?.codec), album.format, album.type, album.edition, discs];
	return badges.map(asText).filter(present);
}

export interface ReleaseFact {
	key: 'label' | 'release' | 'media' | 'genre';
	value: string;
}

/** The text entries of the release facts, in the panel's order; the chip lists are read by the panel. */
export function releaseFacts(album: AlbumRecord): ReleaseFact[] {
	const media = [album.format, album.type, album.edition].map((value) => asText(value).replaceAll('-', ' '));
	const facts: ReleaseFact[] = [
		{ key: 'label', value: asText(album.label) },
		{ key: 'release', value: joinPresent([album.status, album.releasecountry], ' ') },
		{ key: 'media', value: joinPresent(media, ' · ') },
		{ key: 'genre', value: asText(album.genre) }
	];
	return facts.filter((fact) => present(fact.value));
}
