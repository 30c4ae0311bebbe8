// The keys that work on every screen for the page's whole life: quit, and back and forward in history.
import { closeWindow, hideWindow } from '$lib/platform/native/window';
import { bindShortcut } from '$lib/platform/shortcuts';

function quit(): void {
	// Hidden first so the window vanishes at once even while the close is still being handled.
	const requests = [hideWindow(), closeWindow()];
	Promise.all(requests).catch((error) => console.error('SHORTCUT | Quit failed |', error));
}

export function bindGlobalShortcuts(): void {
	bindShortcut({
		modifiers: [{ ctrlKey: true }, { metaKey: true }],
		bindKey: 'q',
		handle: quit,
		type: 'keydown'
	});
	bindShortcut({
		modifiers: { altKey: true },
		bindKey: 'ArrowLeft',
		handle: () => history.back(),
		type: 'keydown'
	});
	bindShortcut({
		modifiers: { altKey: true },
		bindKey: 'ArrowRight',
		handle: () => history.forward(),
		type: 'keydown'
	});
}
