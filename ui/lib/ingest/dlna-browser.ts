// Walking a media server's ContentDirectory: containers page by page to a chosen depth, or a container's
// items and everything below it. Requests go one after another, never in parallel. Each container is
// paged through to its end, and a page that cannot be read, a server that lists the same children again
// and again, or content that keeps changing under the walk fails it: a listing with folders missing would
// be taken for the server's whole content, and the albums it left out marked missing.
import { errorMessage } from '$lib/platform/native';
import { parseBrowseResult, type BrowseResult, type DidlFolder } from '$lib/devices/didl';
import type { UpnpDeviceClient } from '$lib/devices/upnp-client';

/** Children asked for in one request of a folder walk, and of a track walk. */
const FOLDER_PAGE_SIZE = 100;
const ITEM_PAGE_SIZE = 200;
/** More children than any real container holds: a server that lists more is failing (it may make up
 * children without end), and stopping there would take a short listing for the whole. */
export const MAX_CHILDREN = 100_000;
/** Walks of a container whose content keeps changing under them before its listing fails: a server's
 * indexer that adds albums for minutes would otherwise hold the scan as long. */
const MAX_WALKS = 3;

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

/** Why one walk cannot stand for the container's content: the totals a server gave at two pages of it, or
 * the entry where it gave an empty page below the total it had given. */
type WalkFault = { from: number; to: number } | { emptyAt: number; total: number };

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
	// The most children the server has answered in one page of this browser's walks: a server that caps its
	// pages answers no more than its cap in any, so a page shorter than that one was not cut by a cap.
	let largestPage = 0;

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
	 * One walk of the container, page after page. It ends at an empty page, or at a page shorter than asked
	 * with the start at or past the total: a full page never ends it, since some servers give the page's own
	 * count as their total, and a total below what the walk has been given already is taken for none; a
	 * short page from a server that has given no total does not either, since a server may answer fewer
	 * children than asked (some give 0 as their total beside them). A total that changes on the way means
	 * the server's content moved under the walk (its own indexer runs), which may have shifted children past
	 * a page's edge: the walk says so instead of ending. An empty page whose total has fallen below the
	 * walk's position says the same: children were removed from before it; one below the total otherwise is
	 * a glitch of the server, which has not listed all it holds. A short page whose total is its own count
	 * may come from a server that caps its pages and gives each page's count as its total: it is asked once
	 * more past that page, unless it has answered more children in one page of this browser's walks. A child listed twice is
	 * kept once; a page that brings nothing new comes from a server that does not honour the starting index,
	 * which would list the same page for ever.
	 */
	async function walkOnce(objectId: string, pageSize: number): Promise<BrowseResult | WalkFault> {
		const all: BrowseResult = { folders: [], items: [] };
		const seen = new Set<string>();
		const unseen = ({ id }: { id: string }) => {
			if (seen.has(id)) return false;
			seen.add(id);
			return true;
		};
		let total: number | undefined;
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
			const returned = page.folders.length + page.items.length;
			if (returned === 0 && total !== undefined && page.total > 0 && page.total < start) {
				return { from: total, to: page.total };
			}
			const pageTotal = page.total >= start + returned ? page.total : undefined;
			if (pageTotal !== undefined) {
				if (total !== undefined && pageTotal !== total) return { from: total, to: pageTotal };
				total = pageTotal;
			}
			if (returned === 0 && total !== undefined && start < total) return { emptyAt: start, total };
			const largest = largestPage;
			largestPage = Math.max(largestPage, returned);
			const folders = page.folders.filter(unseen);
			const items = page.items.filter(unseen);
			if (returned > 0 && folders.length + items.length === 0) {
				throw new Error(
					`DLNA listing of container ${objectId} from entry ${start} brings only entries listed before: ` +
						'the server may not honour StartingIndex'
				);
			}
			all.folders.push(...folders);
			all.items.push(...items);
			start += returned;
			const short = returned < pageSize;
			const mayBeCapped = page.total === returned && returned >= largest;
			if (returned === 0 || (short && total !== undefined && start >= total && !mayBeCapped)) return all;
		}
	}

	/**
	 * Every child of the container, walked again while its content changes under the walk or the server
	 * leaves some of it out, a few times.
	 */
	async function children(objectId: string, pageSize: number): Promise<BrowseResult> {
		for (let walk = 1; ; walk++) {
			const listing = await walkOnce(objectId, pageSize);
			if ('folders' in listing) return listing;
			const changed = 'from' in listing;
			if (walk === MAX_WALKS) {
				const fault = changed
					? `changed during each of ${MAX_WALKS} walks: its total went from ${listing.from} to ${listing.to}`
					: `ended with an empty page at entry ${listing.emptyAt} of ${listing.total} in each of ${MAX_WALKS} walks`;
				throw new Error(`DLNA listing of container ${objectId} ${fault}`);
			}
			const what = changed ? 'Content changed during the walk' : 'Empty page before the total';
			console.info(`UPNP | Browse | ${what}, walking again |`, { objectId, ...listing });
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
