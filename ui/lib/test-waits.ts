// Test support: waits for the document to reach a state, checked at each change of the document and never
// against a clock, so a loaded machine makes them slower but never makes them fail. A state that never
// comes is left to the test's own time limit, which then reports the last check's failure as well.
import { onTestFailed } from 'vitest';

/** Resolves with what `find` returns once it returns instead of throwing: a `getBy…` query or an `expect`. */
export function untilShown<T>(find: () => T): Promise<T> {
	return new Promise((resolve) => {
		let lastFailure: unknown;
		const observer = new MutationObserver(attempt);
		function attempt() {
			try {
				const found = find();
				observer.disconnect();
				lastFailure = undefined;
				resolve(found);
			} catch (failure) {
				lastFailure = failure;
			}
		}
		onTestFailed(() => {
			observer.disconnect();
			if (lastFailure !== undefined) throw lastFailure;
		});
		observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
		attempt();
	});
}
