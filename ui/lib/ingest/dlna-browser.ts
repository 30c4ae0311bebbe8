// Walking a media server's ContentDirectory: containers page by page to a chosen depth, or a container's
// items and everything below it. Requests go one after another, never in parallel. A page that cannot be
// read fails the walk: a listing with folders missing would be taken for the server's whole content.
import { errorMessage } from '$lib/platform/native';
import { parseBrowseResult, type BrowseResult, type DidlFolder } from '$lib/devices/didl';
import type { UpnpDeviceClient } from '$lib/devices/upnp-client';

/** Pages of containers asked for, whatever the number of children: at most 2000 children are seen. */
const FOLDER_PAGES = 20;
const FOLDER_PAGE_SIZE = 100;
/** Items and containers asked for in one request of a track walk: at most 200 children are seen. */
const ITEM_PAGE_SIZE = 200;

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
	): Promise<BrowseResult> {
		const outputs = await deviceClient.callAction('ContentDirectory', 'Browse', {
			ObjectID: objectId,
			BrowseFlag: 'BrowseDirectChildren',
			Filter: '*',
			StartingIndex: startingIndex,
			RequestedCount: requestedCount,
			SortCriteria: ''
		});
		return parseBrowseResult(outputs);
	}

	async function* iterateFolders({
		objectId = '0',
		folderClass,
		filterClass = folderClass,
		maxLevel = Infinity,
		parentFolder
	}: Parameters<DlnaBrowser['iterateFolders']>[0]): AsyncGenerator<DlnaFolder> {
		const containers: DidlFolder[] = [];
		for (let page = 0; page < FOLDER_PAGES; page++) {
			const start = page * FOLDER_PAGE_SIZE;
			try {
				containers.push(...(await browse(objectId, start, FOLDER_PAGE_SIZE)).folders);
			} catch (error) {
				throw new Error(
					`DLNA listing of container ${objectId} from entry ${start} failed: ${errorMessage(error)}`,
					{ cause: error }
				);
			}
		}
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
		const { folders, items } = await browse(objectId, 0, ITEM_PAGE_SIZE);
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
