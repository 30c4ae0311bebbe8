// Named commands to the native host through the web view's script message handler.
import { errorMessage } from './errors';

export type InvokeArgs = Record<string, unknown>;

interface CommandMessage {
	cmd: string;
	args: InvokeArgs;
}

/** Bytes come as Base64 beside the value: null where the command answers bytes alone. */
type Reply = { ok: true; value: unknown; bytes?: string } | { ok: false; error: unknown };

/** An answer of a value and bytes together. */
export class ValueWithBytes<T> {
	constructor(
		readonly value: T,
		readonly bytes: Uint8Array<ArrayBuffer>
	) {}
}

declare global {
	interface Window {
		webkit?: {
			messageHandlers: { halvix?: { postMessage(message: CommandMessage | string): Promise<string> } };
		};
	}
}

function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
	const binary = atob(text);
	const bytes = new Uint8Array(binary.length);
	for (let at = 0; at < binary.length; ++at) bytes[at] = binary.charCodeAt(at);
	return bytes;
}

// The engine decodes Base64 natively, many times faster than by character; the loop serves where it
// cannot (the unit tests' runtime).
const fromBase64 =
	(Uint8Array as { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }).fromBase64?.bind(Uint8Array) ??
	decodeBase64;

/**
 * Runs a native command (or a framework service operation named "plugin:<service>|<operation>").
 * Resolves with the command's value; rejects with its error as the host sent it: a string or an AppError.
 * A command that answers bytes resolves with them (a Uint8Array), or with a ValueWithBytes where it
 * answers a value beside them.
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
	const handler = window.webkit?.messageHandlers.halvix;
	if (!handler) throw `Command ${cmd} failed: no native host`;
	let text: string;
	try {
		// The message crosses as the JSON text the native side decodes anyway: built once, parsed once. A
		// structured clone would also drop Channel.toJSON and choke on its callbacks.
		text = await handler.postMessage(JSON.stringify({ cmd, args }));
	} catch (e) {
		throw errorMessage(e);
	}
	let reply: Reply;
	try {
		reply = JSON.parse(text);
	} catch {
		throw `Command ${cmd} failed: unreadable reply`;
	}
	if (!reply.ok) throw reply.error;
	if (reply.bytes === undefined) return reply.value as T;
	const bytes = fromBase64(reply.bytes);
	return (reply.value === null ? bytes : new ValueWithBytes(reply.value, bytes)) as T;
}
