// Parses tags off the page's main thread. The page sends a batch of opened files; a read a file's head
// does not cover is asked of the page, which alone reaches the native file service.
import { parseFileHead } from './parse-head';
import {
	fromCrossing,
	toCrossing,
	type FromWorker,
	type ParseOutcome,
	type ToWorker
} from './worker-messages';

interface WorkerScope {
	onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
	postMessage(message: FromWorker): void;
}

const scope = self as unknown as WorkerScope;
const misses = new Map<number, { resolve: (bytes: Uint8Array) => void; reject: (reason: unknown) => void }>();
let nextMiss = 0;

const askPage = (batch: number, file: number) => (start: number, count: number) =>
	new Promise<Uint8Array>((resolve, reject) => {
		const miss = nextMiss++;
		misses.set(miss, { resolve, reject });
		scope.postMessage({ kind: 'read', batch, file, miss, start, count });
	});

async function parseBatch(batch: number, files: Extract<ToWorker, { kind: 'parse' }>['files']) {
	const outcomes = await Promise.all(
		files.map(({ path, mimeType, head }, file): Promise<ParseOutcome> =>
			parseFileHead(path, mimeType, head, askPage(batch, file)).then(
				(tags) => ({ tags }),
				(reason) => ({ reason: toCrossing(reason) })
			)
		)
	);
	try {
		scope.postMessage({ kind: 'parsed', batch, outcomes });
	} catch {
		// A result that cannot be copied to the page fails its own file, not the batch.
		scope.postMessage({ kind: 'parsed', batch, outcomes: outcomes.map(crossable) });
	}
}

function crossable(outcome: ParseOutcome): ParseOutcome {
	try {
		structuredClone(outcome);
		return outcome;
	} catch (reason) {
		return { reason: toCrossing(reason) };
	}
}

scope.onmessage = ({ data }) => {
	if (data.kind === 'parse') {
		void parseBatch(data.batch, data.files);
		return;
	}
	const miss = misses.get(data.miss);
	misses.delete(data.miss);
	if (data.kind === 'bytes') miss?.resolve(data.bytes);
	else miss?.reject(fromCrossing(data.reason));
};
