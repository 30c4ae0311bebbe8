// What the page and a tag-parsing worker say to each other. A failure crosses as its name and text: the
// error's class does not survive the crossing, and callers read only its message.
import type { IAudioMetadata } from 'music-metadata';
import type { FileHead } from './block-source';

export type ToWorker =
	| { kind: 'parse'; job: number; path: string; mimeType: string; head: FileHead }
	| { kind: 'bytes'; miss: number; bytes: Uint8Array }
	| { kind: 'missFailed'; miss: number; reason: CrossingReason };

export type FromWorker =
	| { kind: 'read'; job: number; miss: number; start: number; count: number }
	| { kind: 'parsed'; job: number; tags: IAudioMetadata }
	| { kind: 'failed'; job: number; reason: CrossingReason };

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
