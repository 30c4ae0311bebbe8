// MusicBrainz answers (the parts we read) and the records the page shapes them into.

export interface ArtistCredit {
	name?: string;
	joinphrase?: string;
	artist?: { id?: string; name?: string };
}

export interface NamedCount {
	name: string;
	count: number;
}

/** A release group as the service writes it, in searches and lookups. */
export interface MbReleaseGroup {
	id: string;
	title: string;
	score?: number;
	'primary-type'?: string | null;
	'secondary-types'?: string[];
	'first-release-date'?: string;
	'artist-credit'?: ArtistCredit[];
	releases?: MbRelease[];
	genres?: NamedCount[];
	tags?: NamedCount[];
}

export interface MbTrack {
	id: string;
	position?: number;
	number?: string;
	title?: string;
	length?: number | null;
	recording?: { id: string; title?: string; length?: number | null };
}

export interface MbMedium {
	position?: number;
	format?: string | null;
	tracks?: MbTrack[];
}

export interface MbRelease {
	id: string;
	title: string;
	date?: string;
	country?: string | null;
	status?: string | null;
	barcode?: string | null;
	packaging?: string | null;
	media?: MbMedium[];
}

export interface ReleaseGroupSummary {
	id: string;
	title: string;
	score?: number;
	genres?: NamedCount[];
	tags?: NamedCount[];
	primaryType?: string | null;
	'primary-type'?: string | null;
	'secondary-types': string[];
	firstReleaseDate: string;
	artistCredit: string;
	artistCredits?: ArtistCredit[];
}

export interface ReleaseSummary {
	id: string;
	title: string;
	date: string;
	country: string;
	status: string;
	barcode: string;
	packaging: string;
	media: MbMedium[];
	hasCoverArt?: boolean;
}

export interface RecordingRow {
	id: string;
	trackId: string;
	title?: string;
	position?: number | string;
	diskNumber?: number;
	length?: number | null;
}

export type MusicBrainzErrorCategory = 'content' | 'client' | 'server' | 'network';

/** The credit as it is printed: each name followed by its join phrase. */
export function creditText(credits: ArtistCredit[] | undefined): string {
	return (credits ?? []).map((credit) => (credit.artist?.name ?? '') + (credit.joinphrase ?? '')).join('');
}

export function toReleaseGroupSummary(group: MbReleaseGroup): ReleaseGroupSummary {
	return {
		id: group.id,
		title: group.title,
		score: group.score,
		genres: group.genres,
		tags: group.tags,
		primaryType: group['primary-type'],
		'primary-type': group['primary-type'],
		'secondary-types': group['secondary-types'] ?? [],
		firstReleaseDate: group['first-release-date'] ?? '',
		artistCredit: creditText(group['artist-credit']),
		artistCredits: group['artist-credit']
	};
}

export function toReleaseSummary(release: MbRelease): ReleaseSummary {
	return {
		id: release.id,
		title: release.title,
		date: release.date ?? '',
		country: release.country ?? '',
		status: release.status ?? '',
		barcode: release.barcode ?? '',
		packaging: release.packaging ?? '',
		media: release.media ?? []
	};
}

/** Every track of every medium, in order. */
export function recordingRows(release: MbRelease): RecordingRow[] {
	return (release.media ?? []).flatMap((medium) =>
		(medium.tracks ?? []).map((track) => ({
			id: track.recording?.id ?? '',
			trackId: track.id,
			title: track.recording?.title ?? track.title,
			position: track.position ?? track.number,
			diskNumber: medium.position,
			length: track.recording?.length ?? track.length
		}))
	);
}
