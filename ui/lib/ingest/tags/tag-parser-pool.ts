// Parses local files' tags in module workers, so the page's single thread only reads files
// (workers cannot reach the native bridge) while the parsing of many files runs side by side. A batch
// of files (a folder's) goes to the least busy worker with copies of their heads; a read a head does
// not cover comes back here. A lone file while nothing else parses is parsed here: its crossing to a
// worker and back costs about half its parse, and this thread would only wait. So is a lone album's folder
// while no worker runs and no run of reads holds them: starting the workers, each of which loads and
// compiles the tag reader anew, costs many times the folder's parse. Where workers cannot
// run (no Worker, or one fails to start or breaks), the files are parsed on the main thread instead,
// with the same results. The workers hold most of the page's memory at the end of an ingest (each its
// own heap and compiled tag reader), so they go as soon as nothing parses, unless a run of reads that
// follow one another (an ingest's stages) holds them meanwhile.
import { fetchFileBytes } from './file-source';
import { parseFileHead } from './parse-head';
import type { TagsRead } from './stream-length';
import { fromCrossing, toCrossing, type FromWorker, type OpenedFile, type ToWorker } from './worker-messages';

export type { OpenedFile } from './worker-messages';

// Each worker compiles the tag reader anew, over and over as its code is optimised and thrown away again,
// on the engine's compiler threads, and holds its own heap of a hundred megabytes while a deep pass parses.
// The main thread's reads are what an ingest waits on: a second worker made it slower, not faster (10,000
// tracks 920-980 against 1,000-1,040 a second on four cores), for 115 MB more at its highest.
const MAX_WORKERS = 1;
// The most files of a lone batch parsed here rather than in workers still to start: their parse keeps this
// thread from the screen for a frame or two, where starting the workers would cost a tenth of a second.
const LONE_BATCH_HERE = 32;

type Outcomes = PromiseSettledResult<TagsRead>[];

interface Batch {
	files: OpenedFile[];
	done: (outcomes: Outcomes) => void;
}

interface Parser {
	worker: Worker;
	batches: Map<number, Batch>;
	/** Files given and not yet answered. */
	load: number;
}

let parsers: Parser[] = [];
let unusable = typeof Worker === 'undefined';
let nextBatch = 0;
/** Runs of reads under way that keep the workers between their reads. */
let holds = 0;
/** Files being parsed on this thread. */
let parsingHere = 0;

async function parseHere(files: OpenedFile[]): Promise<Outcomes> {
	parsingHere += files.length;
	try {
		return await Promise.allSettled(
			files.map(({ path, mimeType, head }) =>
				parseFileHead(path, mimeType, head, (start, count) => fetchFileBytes(path, start, count))
			)
		);
	} finally {
		parsingHere -= files.length;
	}
}

const nothingParsing = () => parsingHere === 0 && parsers.every((parser) => parser.load === 0);

function post(worker: Worker, message: ToWorker, transfer: Transferable[] = []) {
	worker.postMessage(message, transfer);
}

function answerRead(parser: Parser, path: string, miss: number, start: number, count: number) {
	fetchFileBytes(path, start, count).then(
		(bytes) => post(parser.worker, { kind: 'bytes', miss, bytes }, [bytes.buffer]),
		(reason) => post(parser.worker, { kind: 'missFailed', miss, reason: toCrossing(reason) })
	);
}

function onMessage(parser: Parser, message: FromWorker) {
	const batch = parser.batches.get(message.batch);
	if (!batch) return;
	if (message.kind === 'read') {
		answerRead(parser, batch.files[message.file].path, message.miss, message.start, message.count);
		return;
	}
	parser.batches.delete(message.batch);
	parser.load -= batch.files.length;
	batch.done(
		message.outcomes.map((outcome) =>
			'tags' in outcome
				? { status: 'fulfilled', value: outcome.tags }
				: { status: 'rejected', reason: fromCrossing(outcome.reason) }
		)
	);
	stopIfUnneeded();
}

function stopParsers(): Parser[] {
	const stopped = parsers;
	parsers = [];
	for (const parser of stopped) parser.worker.terminate();
	return stopped;
}

function stopIfUnneeded() {
	if (holds === 0 && parsers.every((parser) => parser.load === 0)) stopParsers();
}

// A worker that fails to load or breaks takes the pool with it: every file it was given is parsed
// here, and so is every later one.
function giveUp() {
	unusable = true;
	for (const parser of stopParsers())
		for (const batch of parser.batches.values()) parseHere(batch.files).then(batch.done);
}

function startParser(): Parser {
	const worker = new Worker(new URL('./tag-parser.worker.ts', import.meta.url), { type: 'module' });
	const parser: Parser = { worker, batches: new Map(), load: 0 };
	worker.onmessage = (event: MessageEvent<FromWorker>) => onMessage(parser, event.data);
	worker.onerror = giveUp;
	worker.onmessageerror = giveUp;
	return parser;
}

function startParsers(): boolean {
	if (unusable) return false;
	if (parsers.length > 0) return true;
	const size = Math.max(1, Math.min(MAX_WORKERS, navigator.hardwareConcurrency || 1));
	try {
		parsers = Array.from({ length: size }, startParser);
		return true;
	} catch {
		giveUp();
		return false;
	}
}

/** The tags of local files from their opened heads, each or its failure in its place. */
export function parseOpenedFiles(files: OpenedFile[]): Promise<Outcomes> {
	if (files.length === 0) return Promise.resolve([]);
	const startsWorkers = parsers.length === 0 && holds === 0;
	const alone =
		nothingParsing() && (files.length === 1 || (startsWorkers && files.length <= LONE_BATCH_HERE));
	if (alone || !startParsers()) return parseHere(files);
	const parser = parsers.reduce((least, p) => (p.load < least.load ? p : least));
	const batch = nextBatch++;
	// A head may be a view of a whole folder's answer: the worker gets copies of just the heads.
	const copies = files.map((file) => ({
		...file,
		head: { size: file.head.size, bytes: file.head.bytes.slice(), tail: file.head.tail.slice() }
	}));
	return new Promise((done) => {
		parser.batches.set(batch, { files, done });
		parser.load += files.length;
		post(
			parser.worker,
			{ kind: 'parse', batch, files: copies },
			copies.flatMap(({ head }) => [head.bytes.buffer, head.tail.buffer])
		);
	});
}

/**
 * Keeps the parsing workers, once started, from one read to the next until `reads` ends; they go then
 * if nothing else parses or holds them.
 */
export async function holdTagParsers<T>(reads: () => Promise<T>): Promise<T> {
	holds += 1;
	try {
		return await reads();
	} finally {
		holds -= 1;
		stopIfUnneeded();
	}
}

/** How many parsing workers run now. */
export function parsingWorkers(): number {
	return parsers.length;
}
