// The renderer poll and the play-history timer that the app shell runs for as long as it is mounted.

export function startRendererPolling({ intervalMs = 750 }: { intervalMs?: number } = {}): () => void {
	void intervalMs;
	return () => {};
}
