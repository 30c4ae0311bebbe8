// Copying to the system clipboard, and the "copied" state of a copy button: set on copy, cleared 2 s later.

const copiedForMs = 2000;

/** Hands the text to the clipboard without waiting: a refused write has nothing the person could act on. */
export function copyText(text: string): void {
	void navigator.clipboard?.writeText(text).catch(() => {});
}

export function createClipboardCopy() {
	let copied = $state(false);
	return {
		get copied() {
			return copied;
		},
		copy(text: string) {
			copyText(text);
			copied = true;
			setTimeout(() => (copied = false), copiedForMs);
		}
	};
}
