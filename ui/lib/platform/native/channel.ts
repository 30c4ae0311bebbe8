// Per-call message channels: the native side streams records to a channel id it got in a command's args.

type Callback = (payload: unknown) => void;

export interface ChannelRegistry {
	callbacks: Map<number, Callback>;
	nextId: number;
	message(id: number, payload: unknown): void;
}

declare global {
	interface Window {
		__HALVIX_IPC__?: ChannelRegistry;
	}
}

function registry(): ChannelRegistry {
	window.__HALVIX_IPC__ ??= {
		callbacks: new Map(),
		nextId: 1,
		message(id, payload) {
			// A closed channel may still have messages in flight: they have no one to go to.
			this.callbacks.get(id)?.(payload);
		}
	};
	return window.__HALVIX_IPC__;
}

export class Channel<T = unknown> {
	readonly id: number;
	#handler: ((message: T) => void) | undefined;
	#pending: T[] = [];

	constructor(onmessage?: (message: T) => void) {
		const reg = registry();
		this.id = reg.nextId++;
		reg.callbacks.set(this.id, (payload) => this.#receive(payload as T));
		if (onmessage) this.onmessage = onmessage;
	}

	get onmessage(): ((message: T) => void) | undefined {
		return this.#handler;
	}

	/** Setting a handler first hands it every message that arrived before it, in order. */
	set onmessage(handler: ((message: T) => void) | undefined) {
		this.#handler = handler;
		if (handler) for (const message of this.#pending.splice(0)) handler(message);
	}

	/** Stops delivery; later messages for this id are dropped. */
	close(): void {
		registry().callbacks.delete(this.id);
	}

	toJSON(): { __channel: number } {
		return { __channel: this.id };
	}

	#receive(message: T): void {
		if (this.#handler) this.#handler(message);
		else this.#pending.push(message);
	}
}
