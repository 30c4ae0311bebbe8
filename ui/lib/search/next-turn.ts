// Lets the event loop run one turn without the 4 ms floor that engines put on nested zero-delay timers,
// which would stretch a chunked index build of a large library into tens of seconds. The hand-off is a
// message the window posts to itself: in this engine a MessageChannel post travels through the UI
// process and costs some hundred microseconds, a window message some ten.

const token = 'halvix:next-turn';
const waiting: (() => void)[] = [];
let listening = false;

function onMessage(event: MessageEvent): void {
	if (event.data !== token) return;
	event.stopImmediatePropagation();
	waiting.shift()?.();
}

/** Resolves in a later task, after whatever input, timers and rendering the engine has queued. */
export function nextTurn(): Promise<void> {
	if (!listening) {
		window.addEventListener('message', onMessage);
		listening = true;
	}
	return new Promise((resolve) => {
		waiting.push(resolve);
		// Any origin will do: the token carries nothing and goes to this window alone.
		window.postMessage(token, '*');
	});
}
