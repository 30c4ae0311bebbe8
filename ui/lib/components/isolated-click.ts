// Clicks that no surrounding link or row may see. Svelte's delegated handlers sit at the page root, so
// stopping the event there would still let native listeners in between react; this one stops it at the element
// that owns it.
import { on } from 'svelte/events';

/** An attachment for the element that owns the click; handlers inside it still run first. */
export function isolatedClick(handler?: (event: MouseEvent) => unknown) {
	return (owner: HTMLElement) =>
		on(owner, 'click', (event) => {
			event.stopPropagation();
			handler?.(event);
		});
}
