// A local file read by ranges through the native file service. Each native call costs far more than the
// bytes it carries, so opening reads the file's first bytes and its last bytes at once, and a whole
// folder's files can be opened in one call, each as much as its kind's tags take.
import { readFileHeads, readFileRange } from '$lib/platform/native/fs';
import { blockSource, FILE_BLOCK_SIZE, type BlockSource, type FileHead } from './block-source';

// The bytes carried to the page cost about as much as the call itself (the engine relays an answer in
// small parts), so a file opens with no more than most tag blocks take: the stream header with the
// usual tags; a file with a cover or a larger index reads on by blocks. A file opened among others
// takes these where the native side does not know its kind.
const OPENING_HEAD_SIZE = 8 * 1024;
// Trailing tags (ID3v1, an APE footer and its usual small tag) fit in this.
const OPENING_TAIL_SIZE = 4 * 1024;

/** The file's first bytes and its last bytes, which also tell its length. */
function openFileHead(path: string, headSize: number): Promise<FileHead> {
	return readFileRange(path, 0, headSize, Math.min(headSize, OPENING_TAIL_SIZE));
}

/**
 * Opens many files in one native call, each as much as its kind's tags take; a file that cannot be read is
 * its error (a text) in its place.
 */
export async function openFileHeads(paths: string[]): Promise<(FileHead | string)[]> {
	const heads = await readFileHeads(paths, OPENING_HEAD_SIZE, OPENING_TAIL_SIZE);
	return heads.map((head) => ('error' in head ? head.error : head));
}

/** A block read by the native file service. */
export async function fetchFileBytes(path: string, start: number, count: number): Promise<Uint8Array> {
	return (await readFileRange(path, start, count)).bytes;
}

/** Opens by reading the file's first and last bytes; a miss is read by the native file service. */
export async function openFileSource(path: string, blockSize = FILE_BLOCK_SIZE): Promise<BlockSource> {
	const head = await openFileHead(path, Math.min(blockSize, OPENING_HEAD_SIZE));
	return blockSource({ size: head.size, path }, head, blockSize, (start, count) =>
		fetchFileBytes(path, start, count)
	);
}
