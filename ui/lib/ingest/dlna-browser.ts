// Walking a media server's ContentDirectory: containers page by page to a chosen depth, or a container's
// items and everything below it. Requests go one after another, never in parallel. Each container is
// paged through to its end, and a page that cannot be read fails the walk: a listing with folders missing
// would be taken for the server's whole content, and the albums it left out marked missing.
import { errorMessage } from '$lib/platform/native';
import { parseBrowseResult, type BrowseResult, type DidlFolder } from '$lib/devices/didl';
import type { UpnpDeviceClient } from '$lib/devices/upnp-client';

/** Children asked for in one request of a folder walk, and of a track walk. */
const FOLDER_PAGE_SIZE = 100;
const ITEM_PAGE_SIZE = 200;
/** More children than any real container holds: a server that lists more is failing (it may ignore the
 * starting index), and stopping there would take a short listing for the whole. */
export const MAX_CHILDREN = 100_000;

export interface DlnaFolder extends DidlFolder {
	level?: number;
	parentID: string;
}

export interface DlnaItem {
	id: string;
	parentID: string;
	class: string;
	title: string;
	href: string;
	bitrate?: unknown;
	duration?: unknown;
	nrAudioChannels?: unknown;
	sampleFrequency?: unknown;
	size?: unknown;
	parent?: DlnaFolder;
	libraryId: string;
}

export interface DlnaBrowser {
	iterateFolders(options: {
		objectId?: string;
		folderClass?: string;
		filterClass?: string;
		maxLevel?: number;
		parentFolder?: DlnaFolder;
	}): AsyncGenerator<DlnaFolder>;
	iterate(options: {
		objectId?: string;
		parentFolder?: DlnaFolder;
		filterClass?: string;
	}): AsyncGenerator<DlnaItem | DlnaFolder>;
}

/** One answer of the server: its children from the starting index, and how many it holds in all (NaN
 * when it does not say). */
type BrowsePage = BrowseResult & { total: number };

function firstRes(res: unknown): Record<string, unknown> {
	const first = Array.isArray(res) ? res[0] : res;
	if (typeof first === 'object' && first !== null) return first as Record<string, unknown>;
	return { '#text': first };
}

export function createDlnaBrowser({
	deviceClient,
	libraryId
}: {
	deviceClient: UpnpDeviceClient;
	libraryId: string;
}): DlnaBrowser {
	async function browse(
		objectId: string,
		startingIndex: number,
		requestedCount: number
	): Promise<BrowsePage> {
		const outputs = await deviceClient.callAction('ContentDirectory', 'Browse', {
			ObjectID: objectId,
			BrowseFlag: 'BrowseDirectChildren',
			Filter: '*',
			StartingIndex: startingIndex,
			RequestedCount: requestedCount,
			SortCriteria: ''
		});
		return { ...parseBrowseResult(outputs), total: Number.parseInt(outputs.TotalMatches ?? '', 10) };
	}

	/**
	 * Every child of the container, page after page: the walk ends at an empty page, at the total the
	 * server gives (a server may answer fewer than asked before it), or, where it gives none, at a page
	 * shorter than asked.
	 */
	async function children(objectId: string, pageSize: number): Promise<BrowseResult> {
		const all: BrowseResult = { folders: [], items: [] };
		for (let start = 0; ;) {
			if (start >= MAX_CHILDREN)
				throw new Error(`DLNA listing of container ${objectId} passes ${MAX_CHILDREN} entries`);
			let page: BrowsePage;
			try {
				page = await browse(objectId, start, pageSize);
			} catch (error) {
				throw new Error(
					`DLNA listing of container ${objectId} from entry ${start} failed: ${errorMessage(error)}`,
					{ cause: error }
				);
			}
			all.folders.push(...page.folders);
			all.items.push(...page.items);
			const returned = page.folders.length + page.items.length;
			start += returned;
			const ended = page.total > 0 ? start >= page.total : returned < pageSize;
			if (returned === 0 || ended) return all;
		}
	}

	async function* iterateFolders({
		objectId = '0',
		folderClass,
		filterClass = folderClass,
		maxLevel = Infinity,
		parentFolder
	}: Parameters<DlnaBrowser['iterateFolders']>[0]): AsyncGenerator<DlnaFolder> {
		const { folders: containers } = await children(objectId, FOLDER_PAGE_SIZE);
		for (const container of containers) {
			const folder: DlnaFolder = {
				...container,
				parentID: parentFolder?.id ?? container.parentID,
				level: (parentFolder?.level ?? 0) + 1
			};
			if (!filterClass || folder.class === filterClass) yield folder;
			if (folder.level! < maxLevel) {
				yield* iterateFolders({
					objectId: folder.id,
					folderClass,
					filterClass,
					maxLevel,
					parentFolder: folder
				});
			}
		}
	}

	async function* iterate({
		objectId = '0',
		parentFolder,
		filterClass
	}: Parameters<DlnaBrowser['iterate']>[0]): AsyncGenerator<DlnaItem | DlnaFolder> {
		const { folders, items } = await children(objectId, ITEM_PAGE_SIZE);
		const wanted = !filterClass || parentFolder?.class === filterClass;
		if (wanted) {
			for (const item of items) {
				const res = firstRes(item.res);
				yield {
					id: item.id,
					parentID: item.parentID,
					class: item.class,
					title: item.title,
					href: res['#text'] === undefined ? '' : String(res['#text']),
					bitrate: res['@_bitrate'],
					duration: res['@_duration'],
					nrAudioChannels: res['@_nrAudioChannels'],
					sampleFrequency: res['@_sampleFrequency'],
					size: res['@_size'],
					parent: parentFolder,
					libraryId
				};
			}
		}
		for (const container of folders) {
			const folder: DlnaFolder = { ...container, parentID: parentFolder?.id ?? container.parentID };
			if (wanted) yield folder;
			yield* iterate({ objectId: folder.id, parentFolder: folder, filterClass });
		}
	}

	return { iterateFolders, iterate };
}
