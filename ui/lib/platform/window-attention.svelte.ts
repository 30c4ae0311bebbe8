// Whether the user can see the window and works in it: shown and focused. Animations that only draw the
// eye run while it is, since every frame of one is painted by the web process and drawn by the app's.

class WindowAttention {
	attended = $state(typeof document === 'undefined' ? true : isAttended(document));

	/** Follows the document's visibility and the window's focus; returns the way to stop. */
	follow(target: Window = window): () => void {
		const update = () => (this.attended = isAttended(target.document));
		target.addEventListener('focus', update);
		target.addEventListener('blur', update);
		target.document.addEventListener('visibilitychange', update);
		return () => {
			target.removeEventListener('focus', update);
			target.removeEventListener('blur', update);
			target.document.removeEventListener('visibilitychange', update);
		};
	}
}

function isAttended(document: Document): boolean {
	return document.visibilityState !== 'hidden' && document.hasFocus();
}

export const WindowAttentionState = new WindowAttention();
if (typeof window !== 'undefined') WindowAttentionState.follow();
