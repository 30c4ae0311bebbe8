// A local file as a byte source, read by ranges through the native file service. Each native call costs
// far more than the bytes it carries, so opening reads the first block and the file's last bytes at once (the tag
// reader looks at both: the head, and the trailing tag blocks), a miss reads a whole block around what
// was asked for (the tail block when the request lies near the end), and a few blocks are kept.
import { readFileHeads, readFileRange, type FileRange } from '$lib/platform/native/fs';
import type { ByteSource } from './range-reader';

export const FILE_BLOCK_SIZE = 32 * 1024;
// Trailing tags (ID3v1, an APE footer and its usual small tag) fit in this.
const OPENING_TAIL_SIZE = 4 * 1024;
const KEPT_BLOCKS = 4;

interface Block {
	start: number;
	bytes: Uint8Array;
}

export interface FileSource extends ByteSource {
	readonly fileInfo: { size: number; mimeType?: string; path: string };
	/** Bytes carried from the native side so far. */
	readonly bytesTransferred: number;
}

/** Opens by reading the file's first block and its last bytes, which also tells its length. */
export async function openFileSource(path: string, blockSize = FILE_BLOCK_SIZE): Promise<FileSource> {
	const first = await readFileRange(path, 0, blockSize, Math.min(blockSize, OPENING_TAIL_SIZE));
	return fileSource(path, first, blockSize);
}

/** Opens many files in one native call; a file that cannot be read is its error (a text) in its place. */
export async function openFileSources(paths: string[]): Promise<(FileSource | string)[]> {
	const heads = await readFileHeads(paths, FILE_BLOCK_SIZE, OPENING_TAIL_SIZE);
	return heads.map((head, at) =>
		'error' in head ? head.error : fileSource(paths[at], head, FILE_BLOCK_SIZE)
	);
}

function fileSource(path: string, first: FileRange, blockSize: number): FileSource {
	const blocks: Block[] = [
		{ start: 0, bytes: first.bytes },
		{ start: first.size - first.tail.length, bytes: first.tail }
	];
	const fileInfo: FileSource['fileInfo'] = { size: first.size, path };
	let bytesTransferred = first.bytes.length + first.tail.length;

	const cached = (start: number, end: number) =>
		blocks.find(
			(b) =>
				b.start <= start && (end <= b.start + b.bytes.length || b.start + b.bytes.length === fileInfo.size)
		);

	async function fetchBlock(start: number, count: number): Promise<Block> {
		const { bytes } = await readFileRange(path, start, count);
		bytesTransferred += bytes.length;
		const block = { start, bytes };
		blocks.unshift(block);
		blocks.length = Math.min(blocks.length, KEPT_BLOCKS);
		return block;
	}

	return {
		fileInfo,
		get bytesTransferred() {
			return bytesTransferred;
		},
		async read(start, count) {
			const end = start + count;
			let block = cached(start, end);
			if (!block) {
				if (count >= blockSize) block = await fetchBlock(start, count);
				else block = await fetchBlock(Math.max(0, Math.min(start, fileInfo.size - blockSize)), blockSize);
			}
			return block.bytes.subarray(start - block.start, end - block.start);
		}
	};
}
