// The moment the page's first screen is on show. Start-up work that this screen does not need (the search
// index fill, the start-up ingest) waits for it, so that the screen's own reads and drawing are not queued
// behind a hundred thousand tracks.
import { tick } from 'svelte';

let open: () => void = () => {};
const drawn = new Promise<void>((resolve) => (open = resolve));

/** Resolves once the first screen has been drawn; at once for every later caller. */
export function firstScreenDrawn(): Promise<void> {
	return drawn;
}

/**
 * Called by the first screen once its content is in its state, and by the shell for screens that have no
 * content of their own to wait for. Later calls change nothing.
 */
export async function markFirstScreenDrawn(): Promise<void> {
	await tick();
	// A frame callback runs just before the paint and a task posted from it just after. A hidden window
	// paints no frames: the short wait stands in for the frame there.
	await Promise.race([
		new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))),
		new Promise((resolve) => setTimeout(resolve, 100))
	]);
	open();
}

/** The home's route: the home marks its screen drawn itself, once its picks are in. */
const homeRoute = '/app';

/**
 * Called by the shell when a navigation ends: every screen but the home is drawn then. A home whose load
 * failed shows the error page instead of its picks, so it is drawn then too.
 */
export function navigationEnded(routeId: string | null | undefined, failed: boolean): void {
	if (routeId !== homeRoute || failed) void markFirstScreenDrawn();
}
