// Reads one track's tags and stream properties, choosing how its bytes are reached: a local file and an
// SMB file by ranges (only the parts the tag reader looks at travel), any other HTTP item as one stream
// that is dropped as soon as the tags are in, with the file's end read by ranges where it may hold tags
// (or, where the server grants none and the head told no tags, by that stream walked on to the end).
// Where that stream leaves the length out (a long Ogg or ADTS file), the length is read by ranges, or from
// the whole stream where the server answers no ranges; a failure there keeps the track without a length.
import { parseFromTokenizer, parseWebStream, type IAudioMetadata } from 'music-metadata';
import type { FolderTrackItem } from '../folder-entries';
import type { FileHead } from './block-source';
import { audioTypeOf, mimeTypeForPath } from './file-types';
import { openFileHeads } from './file-source';
import { openRangeSource, RangesRefusedError } from './http-source';
import { getItem, openItemStream, type ItemStream } from './item-stream';
import { RangeReader, type ByteSource } from './range-reader';
import { completeLength, lengthAtBest, withLength, type TagsRead } from './stream-length';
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
	const [outcome] = await parseLocal([path], await openFileHeads([path]));
	return settledValue(outcome);
}

/** The tag reader's options for a read that walks the whole stream for its length. */
const WALK_OPTIONS = { duration: true, skipCovers: true };

/** The whole stream, for its length alone: a server that answers no ranges leaves no other way. */
async function walkStream(url: string): Promise<TrackTags> {
	const { body, fileInfo } = await getItem(url);
	try {
		return await parseWebStream(body, fileInfo, WALK_OPTIONS);
	} finally {
		await body.cancel().catch(() => {});
	}
}

// MPEG audio and ADTS streams are where tag blocks at a file's end (ID3v1, APE, Lyrics3) are common, and
// they may add to the tags at its start. The reader strips an "x-" from the subtype too.
const TRAILING_TAG_TYPES = /^audio\/(x-)?(mpeg|mp3|aac|aacp|aacs)\s*(;|$)/i;

/** Tags the library's records are built from; a head without any may have them at the file's end. */
const tagsTold = ({ common }: TrackTags) => Boolean(common.title || common.artist || common.album);

/**
 * The tags from a file's head, and where the file may end with tags of its own, also from its end: at once
 * for the kinds of file that often do, else when the head told none, by a second reading (over the head
 * already taken, for a stream) while `endInReach` says the end can be read. A look at the end costs a
 * share's file a few requests, a stream a range of its own.
 */
async function parseHeadAndEnd(source: ByteSource, endInReach: () => boolean): Promise<TrackTags> {
	const withEnd = () => parseFromTokenizer(new RangeReader(source));
	if (TRAILING_TAG_TYPES.test(source.fileInfo.mimeType ?? '')) return withEnd();
	const head = await parseFromTokenizer(new RangeReader(source, false), { skipPostHeaders: true });
	return tagsTold(head) || !endInReach() ? head : withEnd();
}

/**
 * Where the server granted no range and the tags told nothing, the end of the file is out of reach but by
 * the stream itself: it is read again over its head, walked on to its end this once.
 */
async function parseItem(item: ItemStream): Promise<TrackTags> {
	const tags = await parseHeadAndEnd(item, () => item.answersRanges !== false);
	if (tagsTold(tags) || item.answersRanges !== false || !item.keepWhole()) return tags;
	return parseFromTokenizer(new RangeReader(item));
}

async function parseStream(url: string): Promise<TrackTags> {
	const item = await openItemStream(url);
	try {
		return await parseItem(item);
	} finally {
		await item.close();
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
		return withLength(tags, (await walkStream(url)).format);
	});
}

/**
 * A share's file by ranges, typed by its name as a local file is: the proxy types an ADTS stream (.aac) as
 * MP4, which sends the reader to the wrong format. A name of no known kind keeps the proxy's type.
 */
export async function openShareFile(url: string, name: string): Promise<ByteSource> {
	const source = await openRangeSource(url);
	const named = audioTypeOf(name);
	return named ? { ...source, fileInfo: { ...source.fileInfo, mimeType: named } } : source;
}

/** A share's file opened by `openShareFile`, read for its tags and length. */
export async function parseShareFile(source: ByteSource): Promise<TagsRead> {
	return completeLength(await parseHeadAndEnd(source, () => true), source);
}

async function readByRanges(url: string, name: string): Promise<TagsRead> {
	return parseShareFile(await openShareFile(url, name));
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
		return item.sourceType === 'smb' ? readByRanges(href, item.sourceRef) : readStream(href);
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
