// Lets the event loop run one turn without the 4 ms floor that engines put on nested zero-delay timers,
// which would stretch a chunked index build of a large library into tens of seconds.

let channel: MessageChannel | undefined;
const waiting: (() => void)[] = [];

function openChannel(): MessageChannel {
	const opened = new MessageChannel();
	opened.port1.onmessage = () => waiting.shift()?.();
	return opened;
}

/** Resolves in a later task, after whatever input, timers and rendering the engine has queued. */
export function nextTurn(): Promise<void> {
	channel ??= openChannel();
	const port = channel.port2;
	return new Promise((resolve) => {
		waiting.push(resolve);
		port.postMessage(null);
	});
}
