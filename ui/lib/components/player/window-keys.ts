// Keys the player widgets bind on the whole window. Several widgets that want the same key (the full
// player and the lyrics panel over it both hold controls) share one binding, so one press acts once.
import { bindShortcut } from '$lib/platform/shortcuts';

/** Typing in a field keeps the keys' ordinary meaning there. */
export function isEditableTarget(target: EventTarget | null): boolean {
	if (!(target instanceof HTMLElement)) return false;
	return (
		target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable
	);
}

const bindings = new Map<string, { holders: number; handler: (event: KeyboardEvent) => void }>();

/** Binds the key (released, no modifier) while at least one holder keeps it; returns the release. */
export function holdWindowKey(bindKey: string, handle: () => unknown): () => void {
	const binding = bindings.get(bindKey) ?? {
		holders: 0,
		handler: bindShortcut({ bindKey, handle, ignore: (event) => isEditableTarget(event.target) })
	};
	binding.holders += 1;
	bindings.set(bindKey, binding);
	let released = false;
	return () => {
		if (released) return;
		released = true;
		binding.holders -= 1;
		if (binding.holders > 0) return;
		window.removeEventListener('keyup', binding.handler);
		window.removeEventListener('keydown', binding.handler);
		bindings.delete(bindKey);
	};
}
