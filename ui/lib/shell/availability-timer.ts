// The availability checks of every enabled library, repeated on a timer for as long as the shell lives.
import { runConnectivityChecks } from '$lib/platform/library-availability';

export function startAvailabilityChecks({ intervalMs = 5000 }: { intervalMs?: number } = {}): () => void {
	// Ticks do not wait for each other: a slow library must not hold back the next round of checks.
	const timer = setInterval(() => {
		runConnectivityChecks().catch((error) => console.warn('CONNECTIVITY | Checks failed:', error));
	}, intervalMs);
	return () => clearInterval(timer);
}
