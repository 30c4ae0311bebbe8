// Clicks that no surrounding link or row may see. Svelte's delegated handlers sit at the page root, so
// stopping the event there would still let native listeners in between react; this one stops it at the button.
import { on } from 'svelte/events';

/** An attachment for the button that owns the click. */
export function isolatedClick(handler: (event: MouseEvent) => unknown) {
	return (button: HTMLElement) =>
		on(button, 'click', (event) => {
			event.stopPropagation();
			handler(event);
		});
}
