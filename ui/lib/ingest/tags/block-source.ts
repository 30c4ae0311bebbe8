// A file as a byte source over blocks of it: the opening block and the file's last bytes, read at once
// (the tag reader looks at both: the head, and the trailing tag blocks), and a few more fetched as reads
// miss. Fetching costs far more than the bytes it carries, so a miss fetches a whole block around what
// was asked for (the tail block when the request lies near the end). Where the bytes come from is the
// caller's: the native file service on the page, the page itself in a parsing worker.
import type { ByteSource } from './range-reader';

export const FILE_BLOCK_SIZE = 32 * 1024;
const KEPT_BLOCKS = 4;

/** A file's opening bytes, its last bytes and its whole length. */
export interface FileHead {
	size: number;
	bytes: Uint8Array;
	tail: Uint8Array;
}

export type FetchBytes = (start: number, count: number) => Promise<Uint8Array>;

export interface BlockSource extends ByteSource {
	readonly fileInfo: { size: number; mimeType?: string; path: string };
	/** Bytes carried from the file so far. */
	readonly bytesTransferred: number;
}

interface Block {
	start: number;
	bytes: Uint8Array;
}

export function blockSource(
	fileInfo: BlockSource['fileInfo'],
	head: FileHead,
	blockSize: number,
	fetchBytes: FetchBytes
): BlockSource {
	const blocks: Block[] = [
		{ start: 0, bytes: head.bytes },
		{ start: head.size - head.tail.length, bytes: head.tail }
	];
	let bytesTransferred = head.bytes.length + head.tail.length;

	const cached = (start: number, end: number) =>
		blocks.find(
			(b) =>
				b.start <= start && (end <= b.start + b.bytes.length || b.start + b.bytes.length === fileInfo.size)
		);

	async function fetchBlock(start: number, count: number): Promise<Block> {
		const bytes = await fetchBytes(start, count);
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
