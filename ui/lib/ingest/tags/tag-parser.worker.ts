// Parses tags off the page's main thread. The page sends a file's opened head; a read the head does not
// cover is asked of the page, which alone reaches the native file service.
import { parseFileHead } from './parse-head';
import { fromCrossing, toCrossing, type FromWorker, type ToWorker } from './worker-messages';

interface WorkerScope {
	onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
	postMessage(message: FromWorker): void;
}

const scope = self as unknown as WorkerScope;
const misses = new Map<number, { resolve: (bytes: Uint8Array) => void; reject: (reason: unknown) => void }>();
let nextMiss = 0;

const askPage = (job: number) => (start: number, count: number) =>
	new Promise<Uint8Array>((resolve, reject) => {
		const miss = nextMiss++;
		misses.set(miss, { resolve, reject });
		scope.postMessage({ kind: 'read', job, miss, start, count });
	});

scope.onmessage = ({ data }) => {
	if (data.kind === 'parse') {
		const { job, path, mimeType, head } = data;
		const fail = (reason: unknown) => scope.postMessage({ kind: 'failed', job, reason: toCrossing(reason) });
		parseFileHead(path, mimeType, head, askPage(job)).then((tags) => {
			// A result that cannot be copied to the page fails its file instead of leaving it unanswered.
			try {
				scope.postMessage({ kind: 'parsed', job, tags });
			} catch (reason) {
				fail(reason);
			}
		}, fail);
		return;
	}
	const miss = misses.get(data.miss);
	misses.delete(data.miss);
	if (data.kind === 'bytes') miss?.resolve(data.bytes);
	else miss?.reject(fromCrossing(data.reason));
};
