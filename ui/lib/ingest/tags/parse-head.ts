// The tag reader over a file whose head is already read; the reads the head does not cover are fetched
// by whatever means the caller has.
import { blockSource, FILE_BLOCK_SIZE, type FetchBytes, type FileHead } from './block-source';
import { parseWithLength, type TagsRead } from './stream-length';

export function parseFileHead(
	path: string,
	mimeType: string,
	head: FileHead,
	fetchBytes: FetchBytes
): Promise<TagsRead> {
	const source = blockSource({ size: head.size, mimeType, path }, head, FILE_BLOCK_SIZE, fetchBytes);
	return parseWithLength(source);
}
