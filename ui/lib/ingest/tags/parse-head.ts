// The tag reader over a file whose head is already read; the reads the head does not cover are fetched
// by whatever means the caller has.
import type { IAudioMetadata } from 'music-metadata';
import { blockSource, FILE_BLOCK_SIZE, type FetchBytes, type FileHead } from './block-source';
import { parseWithLength } from './stream-length';

export function parseFileHead(
	path: string,
	mimeType: string,
	head: FileHead,
	fetchBytes: FetchBytes
): Promise<IAudioMetadata> {
	const source = blockSource({ size: head.size, mimeType, path }, head, FILE_BLOCK_SIZE, fetchBytes);
	return parseWithLength(source);
}
