// A write of local state put off until changes have been quiet for a moment, so a burst of changes
// writes once, and made at once when the page goes, so the last changes are not lost with the window.

export interface DeferredSave {
	/** Writes `delayMs` after the latest call. */
	schedule(): void;
	/** Writes now; a write still waiting is done with it. */
	now(): void;
}

export function deferredSave(save: () => void, delayMs: number): DeferredSave {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const now = () => {
		clearTimeout(timer);
		timer = undefined;
		save();
	};
	if (typeof window !== 'undefined')
		window.addEventListener('pagehide', () => {
			if (timer !== undefined) now();
		});
	return {
		schedule: () => {
			clearTimeout(timer);
			timer = setTimeout(now, delayMs);
		},
		now
	};
}
