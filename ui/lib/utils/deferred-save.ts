// A write of local state put off until changes have been quiet for a moment, so a burst of changes
// writes once, and made at once when the page goes, so the last changes are not lost with the window.

export interface DeferredSave {
	/** Writes `delayMs` after the latest call. */
	schedule(): void;
	/** Writes now; a write still waiting is done with it. */
	now(): void;
}

declare global {
	interface Window {
		/** The host calls this before it closes the window: the engine ends the page without running its timers. */
		__HALVIX_WRITE_PENDING__?: () => void;
	}
}

/** The writes still waiting on their timers. */
const waiting = new Set<() => void>();
/** The writes of state that changes too often to be saved at each change: made whenever the page goes. */
const atEveryGoing = new Set<() => void>();

/** Has `write` made each time the page goes, besides the waiting saves. */
export function writeWhenPageGoes(write: () => void): void {
	atEveryGoing.add(write);
}

/** Makes every write still waiting now. One that fails (storage full) does not keep the others from being
 * written; the failures are thrown once all were tried. */
export function writePendingSaves(): void {
	const failures: unknown[] = [];
	for (const write of [...waiting, ...atEveryGoing]) {
		try {
			write();
		} catch (error) {
			failures.push(error);
		}
	}
	if (failures.length === 1) throw failures[0];
	if (failures.length > 1) throw new AggregateError(failures, failures.map(String).join('; '));
}

if (typeof window !== 'undefined') {
	window.addEventListener('pagehide', writePendingSaves);
	window.__HALVIX_WRITE_PENDING__ = writePendingSaves;
}

export function deferredSave(save: () => void, delayMs: number): DeferredSave {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const now = () => {
		clearTimeout(timer);
		timer = undefined;
		waiting.delete(now);
		save();
	};
	return {
		schedule: () => {
			clearTimeout(timer);
			timer = setTimeout(now, delayMs);
			waiting.add(now);
		},
		now
	};
}
