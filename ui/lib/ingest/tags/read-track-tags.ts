// Reads one track's tags and stream properties, choosing how its bytes are reached: a local file and an
// SMB file by ranges (only the parts the tag reader looks at travel), any other HTTP item as one stream
// that is dropped as soon as the tags are in. Where that stream leaves the length out (a long Ogg or ADTS
// file), the length is read by ranges, or from the whole stream where the server answers no ranges; a
// failure there keeps the track without a length.
import { parseWebStream, type IAudioMetadata, type IOptions } from 'music-metadata';
import type { FolderTrackItem } from '../folder-entries';
import type { FileHead } from './block-source';
import { mimeTypeForPath } from './file-types';
import { openFileHead, openFileHeads } from './file-source';
import { getWithTimeout, openRangeSource, RangesRefusedError } from './http-source';
import {
	completeLength,
	lengthAtBest,
	parseWithLength,
	WALK_OPTIONS,
	withLength,
	type TagsRead
} from './stream-length';
import { parseOpenedFiles, type OpenedFile } from './tag-parser-pool';

/** The fields of a listed track that say where and how its file is read. */
export type TagSourceItem = Pick<FolderTrackItem, 'href' | 'sourceType' | 'sourceRef'>;

export type TrackTags = IAudioMetadata;

const localPath = (href: string) => href.replace('file://', '');

type Outcome = PromiseSettledResult<TagsRead>;

const settledValue = (outcome: Outcome) => {
	if (outcome.status === 'rejected') throw outcome.reason;
	return outcome.value;
};

/** A file that could not be opened (its error text) or has no type fails in its place; the rest parse together. */
async function parseLocal(paths: string[], heads: (FileHead | string)[]): Promise<Outcome[]> {
	const outcomes: Outcome[] = [];
	const opened: OpenedFile[] = [];
	const places: number[] = [];
	heads.forEach((head, at) => {
		try {
			if (typeof head === 'string') throw head;
			opened.push({ path: paths[at], mimeType: mimeTypeForPath(paths[at]), head });
			places.push(at);
		} catch (reason) {
			outcomes[at] = { status: 'rejected', reason };
		}
	});
	(await parseOpenedFiles(opened)).forEach((outcome, k) => (outcomes[places[k]] = outcome));
	return outcomes;
}

async function readLocal(path: string): Promise<TagsRead> {
	const [outcome] = await parseLocal([path], [await openFileHead(path)]);
	return settledValue(outcome);
}

async function parseStream(url: string, options?: IOptions): Promise<TrackTags> {
	const response = await getWithTimeout(url);
	if (response.status < 200 || response.status > 299) {
		await response.body?.cancel();
		throw new Error(`HTTP ${response.status} for ${url}`);
	}
	const length = response.headers.get('content-length');
	const fileInfo = {
		size: length === null ? undefined : Number.parseInt(length, 10),
		mimeType: response.headers.get('content-type') ?? undefined
	};
	const body = response.body ?? new Response(new Uint8Array()).body!;
	try {
		return await parseWebStream(body, fileInfo, options);
	} finally {
		await body.cancel().catch(() => {});
	}
}

async function readStream(url: string): Promise<TagsRead> {
	const tags = await parseStream(url);
	if (tags.format.duration !== undefined) return tags;
	return lengthAtBest(tags, async () => {
		try {
			const source = await openRangeSource(url);
			if (source.fileInfo.size) return await completeLength(tags, source);
		} catch (error) {
			if (!(error instanceof RangesRefusedError)) throw error;
		}
		return withLength(tags, (await parseStream(url, WALK_OPTIONS)).format);
	});
}

async function readByRanges(url: string): Promise<TagsRead> {
	return parseWithLength(await openRangeSource(url));
}

/** A track whose length could not be read is kept with the tags read; the log says which one. */
function keptWithoutLength(item: TagSourceItem, { lengthFailure, ...tags }: TagsRead): TrackTags {
	if (lengthFailure !== undefined)
		console.warn('READ TRACK TAGS | Length unread |', { track: item.sourceRef, message: lengthFailure });
	return tags;
}

function readOne(item: TagSourceItem): Promise<TagsRead> {
	const { href } = item;
	if (href.startsWith('file://')) return readLocal(localPath(href));
	if (href.startsWith('http://') || href.startsWith('https://'))
		return item.sourceType === 'smb' ? readByRanges(href) : readStream(href);
	return Promise.reject(new Error(`Unsupported href | ${href}`));
}

export async function readTrackTags(item: TagSourceItem): Promise<TrackTags> {
	return keptWithoutLength(item, await readOne(item));
}

/**
 * The tags of many tracks, each as `readTrackTags` gives them or its failure, in the items' order. The
 * local files are opened together in one native call and parsed side by side in the parsing workers,
 * so a file that needs more than its opening blocks waits on the native side while the others parse;
 * other items are read one after another.
 */
export function readTracksTags(items: TagSourceItem[]): Promise<PromiseSettledResult<TrackTags>[]> {
	const local = items.filter(({ href }) => href.startsWith('file://'));
	const paths = local.map(({ href }) => localPath(href));
	const parsing =
		local.length > 0 ? openFileHeads(paths).then((heads) => parseLocal(paths, heads)) : Promise.resolve([]);
	const localReads = new Map(
		local.map((item, at) => [
			item,
			parsing.then((outcomes) => keptWithoutLength(item, settledValue(outcomes[at])))
		])
	);
	let previous: Promise<unknown> = Promise.resolve();
	const reads = items.map((item) => {
		const read = localReads.get(item);
		if (read) return read;
		const next = previous.then(() => readTrackTags(item));
		previous = next.catch(() => {});
		return next;
	});
	return Promise.allSettled(reads);
}
