// Named events from the native side, delivered over a channel that the event service feeds.
import { Channel } from './channel';
import { invoke } from './invoke';

export interface NativeEvent<T> {
	event: string;
	id: number;
	payload: T;
}

export type EventHandler<T> = (event: NativeEvent<T>) => void;

/** Stops a listener; calling it again does nothing. */
export type UnlistenFn = () => Promise<void>;

/** Listens for a named event until the returned function is called. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
	const channel = new Channel<NativeEvent<T>>(handler);
	let eventId: number;
	try {
		eventId = await invoke<number>('plugin:event|listen', { event, handler: channel });
	} catch (e) {
		channel.close();
		throw e;
	}
	let listening = true;
	return async () => {
		if (!listening) return;
		listening = false;
		channel.close();
		await invoke('plugin:event|unlisten', { event, eventId });
	};
}

/** Listens for the next occurrence of a named event only. */
export async function once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
	let unlisten: UnlistenFn | undefined;
	let fired = false;
	// The channel is closed at once either way; a failed unlisten leaves nothing for the caller to do.
	const stop = () => void unlisten?.().catch(() => {});
	unlisten = await listen<T>(event, (e) => {
		if (fired) return;
		fired = true;
		stop();
		handler(e);
	});
	// The event may have come before the listen reply did.
	if (fired) stop();
	return unlisten;
}
