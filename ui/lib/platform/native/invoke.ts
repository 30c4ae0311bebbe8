// Named commands to the native host through the web view's script message handler.
import { errorMessage } from './errors';

export type InvokeArgs = Record<string, unknown>;

interface CommandMessage {
	cmd: string;
	args: InvokeArgs;
}

type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };

declare global {
	interface Window {
		webkit?: {
			messageHandlers: { halvix?: { postMessage(message: CommandMessage | string): Promise<string> } };
		};
	}
}

/**
 * Runs a native command (or a framework service operation named "plugin:<service>|<operation>").
 * Resolves with the command's value; rejects with its error as the host sent it: a string or an AppError.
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
	if (reply.ok) return reply.value as T;
	throw reply.error;
}
