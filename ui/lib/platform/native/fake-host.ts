// A stand-in for the native host in unit tests: answers commands from a table, speaking the host's protocol.
import { bytesToBase64 } from '$lib/utils/text';
import { ValueWithBytes, type InvokeArgs } from './invoke';

export type FakeCommand = (args: InvokeArgs) => unknown;

export interface FakeHost {
	/** Every command received, as the native side would decode it. */
	calls: { cmd: string; args: InvokeArgs }[];
	/** Sends a message on a channel, as the native side does. */
	send(channelId: number, payload: unknown): void;
	uninstall(): void;
}

/** A value as the host sends it; bytes, alone or beside a value, as Base64. */
function reply(value: unknown): string {
	if (value instanceof ValueWithBytes)
		return JSON.stringify({ ok: true, value: value.value, bytes: bytesToBase64(value.bytes) });
	if (value instanceof Uint8Array)
		return JSON.stringify({ ok: true, value: null, bytes: bytesToBase64(value) });
	return JSON.stringify({ ok: true, value });
}

/** Installs a host whose commands return their function's value or reject with what it throws. */
export function installFakeHost(commands: Record<string, FakeCommand>): FakeHost {
	const calls: FakeHost['calls'] = [];
	window.webkit = {
		messageHandlers: {
			halvix: {
				async postMessage(message) {
					// The page sends the message's JSON text; the web view clones any other message structurally.
					const { cmd, args } = typeof message === 'string' ? JSON.parse(message) : structuredClone(message);
					calls.push({ cmd, args });
					const run = commands[cmd];
					if (!run) return JSON.stringify({ ok: false, error: `Command ${cmd} not allowed` });
					try {
						return reply(await run(args));
					} catch (error) {
						return JSON.stringify({ ok: false, error });
					}
				}
			}
		}
	};
	return {
		calls,
		send: (channelId, payload) => window.__HALVIX_IPC__?.message(channelId, payload),
		uninstall: () => {
			delete window.webkit;
			delete window.__HALVIX_IPC__;
		}
	};
}
