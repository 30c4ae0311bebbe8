// The page's one keyboard-binding primitive: a key with an exact set of modifiers, on the whole window.

export interface ModifierSet {
	altKey?: boolean;
	ctrlKey?: boolean;
	metaKey?: boolean;
	shiftKey?: boolean;
}

export type ShortcutEventType = 'keyup' | 'keydown';

export interface ShortcutOptions {
	/** One set or several; a key event matches when it equals one of them exactly. */
	modifiers?: ModifierSet | ModifierSet[];
	bindKey: string;
	handle: (event: KeyboardEvent) => unknown;
	ignore?: (event: KeyboardEvent) => unknown;
	type?: ShortcutEventType;
}

const flags = ['altKey', 'ctrlKey', 'metaKey', 'shiftKey'] as const;

/** A flag the set leaves out must be off, so Ctrl+Shift+Q never fires a Ctrl+Q binding. */
function matches(event: KeyboardEvent, set: ModifierSet): boolean {
	return flags.every((flag) => event[flag] === (set[flag] ?? false));
}

/**
 * Listens on both key-down and key-up, so the default action is prevented on both whichever one
 * runs the action. Returns the handler, for callers that remove it from both listeners later.
 */
export function bindShortcut({
	modifiers = [],
	bindKey,
	handle,
	ignore = () => false,
	type = 'keyup'
}: ShortcutOptions): (event: KeyboardEvent) => void {
	const sets = Array.isArray(modifiers) ? modifiers : [modifiers];
	const wanted = sets.length > 0 ? sets : [{}];
	const handler = (event: KeyboardEvent) => {
		if (ignore(event) === true) return;
		if (event.key !== bindKey || !wanted.some((set) => matches(event, set))) return;
		event.preventDefault();
		if (event.type === type) handle(event);
	};
	window.addEventListener('keyup', handler, { passive: false });
	window.addEventListener('keydown', handler, { passive: false });
	return handler;
}
