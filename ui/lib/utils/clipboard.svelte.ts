// The "copied" state of a copy-to-clipboard button: set on copy, cleared 2 s later.

const copiedForMs = 2000;

export function createClipboardCopy() {
	let copied = $state(false);
	return {
		get copied() {
			return copied;
		},
		copy(text: string) {
			// The button confirms at once; a refused write has nothing the person could act on.
			void navigator.clipboard?.writeText(text).catch(() => {});
			copied = true;
			setTimeout(() => (copied = false), copiedForMs);
		}
	};
}
