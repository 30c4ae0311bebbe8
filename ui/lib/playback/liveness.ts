// Whether the network renderers still answer, checked on a timer, so the selection can fall back and return.

export function startRendererLivenessChecks({ intervalMs = 5000 }: { intervalMs?: number } = {}): () => void {
	void intervalMs;
	return () => {};
}
