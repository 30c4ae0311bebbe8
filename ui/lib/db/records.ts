// The record types stored in the library database, one per table.

/** Where a folder's reading stands; stored as these numbers. */
export const FolderSyncStatus = Object.freeze({ PENDING: 0, QUICK: 1, COMPLETE: 2, FAILED: 3 } as const);
export type FolderSyncStatus = (typeof FolderSyncStatus)[keyof typeof FolderSyncStatus];

export const FolderState = Object.freeze({ active: 'active', missing: 'missing' } as const);
export type FolderState = (typeof FolderState)[keyof typeof FolderState];

export type ItemType = 'album' | 'track';

export interface MusicBrainzState {
	status: 'none' | 'partial' | 'tagged' | 'matched';
	source?: 'file' | 'api';
	matchedAt: string;
	enrichError?: string;
	/**
	 * Of a match made against the service: the MusicBrainz ids the files' tags gave when it was made. A
	 * match stored before this was kept has none.
	 */
	tagIds?: Record<string, unknown>;
}

export interface AlbumRecord {
	albumId: string;
	indexType: 'album';
	title: string;
	albumartist: string;
	albumArtistId: string;
	artistId: string;
	format: string;
	type: string;
	types: string[];
	status: string;
	edition?: string;
	media?: string;
	composers: string[];
	conductors: string[];
	performers: string[];
	genre?: string;
	styles: string[];
	disks: number;
	year?: number;
	tracks: number;
	duration: number;
	libraryId: string;
	libraryIds: string[];
	sourceId: string;
	sourceIds: string[];
	musicbrainz: MusicBrainzState;
	resolutionStatus?: 'manual-resolution-needed';
	/** The last failed rebuild from the one folder left after the others went missing, and how it failed. */
	failedRebuild?: { sourceId: string; failure: string };
	createdAt: string;
	updatedAt: string;
	/** The album-level tags copied from the first track, as the tag reader gives them. */
	[tag: string]: unknown;
}

export interface TrackPosition {
	no: number;
	of: number | string | null;
}

export interface TrackRecord {
	trackId: string;
	indexType: 'track';
	albumId: string;
	artistId: string;
	sourceId: string;
	sourceRef: string;
	sourceTrackId: string;
	sourceType: 'dlna' | 'smb' | 'filesystem';
	title: string;
	artist: string;
	album: string;
	artists: string[];
	track: TrackPosition;
	disk: TrackPosition;
	genre?: string;
	styles: string[];
	duration: number;
	container: string;
	codec: string;
	sampleRate: number;
	bitRate: number;
	numberOfChannels: number;
	lossless: boolean;
	/**
	 * The title the file's tags gave, where a match wrote its recording's title over it: what a retag that
	 * leaves the titles alone keeps, where a media server gives nothing else to tell the album by.
	 */
	taggedTitle?: string;
	/** Every other common tag of the file. */
	[tag: string]: unknown;
}

export interface ArtistRecord {
	artistId: string;
	name: string;
	musicbrainz_artistid?: string | string[];
}

export interface FolderRecord {
	sourceId: string;
	id: string;
	title: string;
	path: string;
	libraryId: string;
	sourceType: string;
	synced: FolderSyncStatus;
	state: FolderState;
	/** A folder none of whose files could be read keeps each file's own reason in `files`. */
	error?: { message: string; files?: { sourceRef: string; message: string }[] } | string;
	items?: { id: string; title: string; path: string }[];
	/** The album the folder's last stored read was, so that a read giving another one replaces it. */
	albumId?: string;
	/**
	 * Of a folder whose stored tracks are a fast read's: how many files it listed then, which the album's
	 * one track stands for until the whole read.
	 */
	listedFiles?: number;
	/**
	 * Of a folder gone from its library: the other libraries that have yet to list their folders, and those
	 * that have listed them but yet to read the new ones, since it went; it may have moved to one of them.
	 */
	awaitingListing?: string[];
	awaitingRead?: string[];
	/** A DLNA folder keeps the container's other attributes too. */
	[attribute: string]: unknown;
}

export interface CoverRecord {
	albumId: string;
	paths: string[];
	status?: 'available' | 'missing';
	coverCheckedAt: string;
	updatedAt: string;
}

export interface LyricsRecord {
	trackId: string;
	content: string;
	language: string;
	createdAt: string;
	updatedAt: string;
}

export interface DownloadRecord {
	itemId: string;
	type: ItemType;
	offlineAt: string;
}

export interface LikeRecord {
	id?: number;
	itemId: string;
	type: ItemType;
	date: string;
}

export interface SelectionRecord {
	id?: number;
	key: string;
	lastUpdate: string;
	selectedIds: string[];
}

export interface LogRecord {
	id?: number;
	timestamp: number;
	operation: string;
	params: string;
	duration: number;
	slow?: boolean;
}

export interface PlaylistRecord {
	id: string;
	name: string;
	createdAt: string;
	updatedAt: string;
}

export interface PlaylistTrackRecord {
	id?: number;
	playlistId: string;
	trackId: string;
	position: number;
	addedAt: string;
}

export interface PlaybackHistoryEntry {
	id?: number;
	trackId: string;
	albumId: string;
	rendererId: string;
	timestamp: number;
	playbackDuration: number;
	playbackPercentage: number;
}

/** The kinds of search a similar-album run makes. */
export type QueryLabel = 'discovery-period' | 'discovery-genre' | 'discovery-regional' | 'discovery-classic';

export interface RecommendationQuery {
	label: QueryLabel;
	/** The release-group search expression sent to the MusicBrainz web service. */
	query: string;
}

export interface SeedItem {
	id: string;
	type: 'album';
	/** "<title> by <albumartist>" */
	label: string;
}

export interface RecommendedAlbum {
	/** The release group's id, once per list. */
	mbid: string;
	title: string;
	artist: string;
	/** The first four characters of the first release date; empty when the service gives none. */
	year: string;
	origins: QueryLabel[];
}

/** One similar-album run of one album; rows are only ever added, and the newest by date is the one read. */
export interface Recommendation {
	id?: number;
	date: string;
	seedItemId: string;
	seedItemType: 'album';
	seedItem: SeedItem;
	mbQueries: RecommendationQuery[];
	finalList: RecommendedAlbum[];
	strategy: 'three-queries-local-mix';
	status: 'completed';
}
