// What the source listings hand on: one entry per album folder of a library, and one item per audio file
// of a folder, with where its bytes are read (href) and the source's own reference to it.
import type { ScannedItem } from '$lib/platform/fs-scan';
import type { SourceType } from './source-id';

export interface FolderEntry {
	id: string;
	sourceId: string;
	title: string;
	path: string;
	libraryId: string;
	sourceType: SourceType;
	/** An SMB folder keeps the share scan's files, so its tracks are listed without a new scan. */
	items?: ScannedItem[];
}

export interface FolderTrackItem {
	id: string;
	title: string;
	href: string;
	sourceRef: string;
	sourceTrackId: string;
	sourceType: SourceType;
	path?: string;
	/** A DLNA item also carries its DIDL-Lite fields (class, parentID, bitrate, duration, size, ...). */
	[field: string]: unknown;
}

export interface FolderListing {
	results: FolderEntry[];
	/** Folders that could not be given a source id; each is logged and left out. */
	errors: { item: unknown; error: unknown; index: number }[];
}

export type FolderTrackLister = (folder: {
	sourceId: string;
	libraryId: string;
}) => Promise<FolderTrackItem[]>;
