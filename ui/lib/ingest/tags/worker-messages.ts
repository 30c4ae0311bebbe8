// What the page and a tag-parsing worker say to each other. A batch (a folder's files) crosses in one
// message each way: every crossing wakes a thread, which costs more than parsing a small file. A
// failure crosses as its name and text: the error's class does not survive the crossing, and callers
// read only its message.
import type { FileHead } from './block-source';
import type { TagsRead } from './stream-length';

export interface OpenedFile {
	path: string;
	mimeType: string;
	head: FileHead;
}

export type ParseOutcome = { tags: TagsRead } | { reason: CrossingReason };

export type ToWorker =
	| { kind: 'parse'; batch: number; files: OpenedFile[] }
	| { kind: 'bytes'; miss: number; bytes: Uint8Array }
	| { kind: 'missFailed'; miss: number; reason: CrossingReason };

export type FromWorker =
	| { kind: 'read'; batch: number; file: number; miss: number; start: number; count: number }
	| { kind: 'parsed'; batch: number; outcomes: ParseOutcome[] };

export type CrossingReason = { error: { name: string; message: string } } | { value: unknown };

export function toCrossing(reason: unknown): CrossingReason {
	if (reason instanceof Error) return { error: { name: reason.name, message: reason.message } };
	// Texts and plain answers of the native side cross as they are.
	return { value: reason };
}

export function fromCrossing(reason: CrossingReason): unknown {
	if ('value' in reason) return reason.value;
	const error = new Error(reason.error.message);
	error.name = reason.error.name;
	return error;
}
