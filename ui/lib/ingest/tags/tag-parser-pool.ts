// Parses local files' tags in a few module workers, so the page's single thread only reads files
// (workers cannot reach the native bridge) while the parsing of many files runs side by side. Each file
// goes to the least busy worker with a copy of its head; a read the head does not cover comes back
// here. Where workers cannot run (no Worker, or one fails to start or breaks), the files are parsed
// on the main thread instead, with the same results. Idle workers are let go.
import type { IAudioMetadata } from 'music-metadata';
import type { FileHead } from './block-source';
import { fetchFileBytes } from './file-source';
import { parseFileHead } from './parse-head';
import { fromCrossing, toCrossing, type FromWorker, type ToWorker } from './worker-messages';

// More workers than this add start-up and memory, not speed: the main thread's reads become the limit.
const MAX_WORKERS = 4;
const IDLE_MS = 30_000;

interface Job {
	path: string;
	mimeType: string;
	head: FileHead;
	resolve: (tags: IAudioMetadata) => void;
	reject: (reason: unknown) => void;
}

interface Parser {
	worker: Worker;
	jobs: Map<number, Job>;
}

let parsers: Parser[] = [];
let unusable = typeof Worker === 'undefined';
let nextJob = 0;
let idleTimer: ReturnType<typeof setTimeout> | undefined;

function parseHere(job: Omit<Job, 'resolve' | 'reject'>): Promise<IAudioMetadata> {
	return parseFileHead(job.path, job.mimeType, job.head, (start, count) =>
		fetchFileBytes(job.path, start, count)
	);
}

function post(worker: Worker, message: ToWorker, transfer: Transferable[] = []) {
	worker.postMessage(message, transfer);
}

function answerRead(parser: Parser, job: Job, miss: number, start: number, count: number) {
	fetchFileBytes(job.path, start, count).then(
		(bytes) => post(parser.worker, { kind: 'bytes', miss, bytes }, [bytes.buffer]),
		(reason) => post(parser.worker, { kind: 'missFailed', miss, reason: toCrossing(reason) })
	);
}

function settle(parser: Parser, id: number, settleJob: (job: Job) => void) {
	const job = parser.jobs.get(id);
	if (!job) return;
	parser.jobs.delete(id);
	settleJob(job);
	if (parsers.every((p) => p.jobs.size === 0)) {
		clearTimeout(idleTimer);
		idleTimer = setTimeout(stopParsers, IDLE_MS);
	}
}

function onMessage(parser: Parser, message: FromWorker) {
	if (message.kind === 'read') {
		const job = parser.jobs.get(message.job);
		if (job) answerRead(parser, job, message.miss, message.start, message.count);
	} else if (message.kind === 'parsed') {
		settle(parser, message.job, (job) => job.resolve(message.tags));
	} else {
		settle(parser, message.job, (job) => job.reject(fromCrossing(message.reason)));
	}
}

function stopParsers(): Parser[] {
	clearTimeout(idleTimer);
	const stopped = parsers;
	parsers = [];
	for (const parser of stopped) parser.worker.terminate();
	return stopped;
}

// A worker that fails to load or breaks takes the pool with it: every file it was given is parsed
// here, and so is every later one.
function giveUp() {
	unusable = true;
	for (const parser of stopParsers())
		for (const job of parser.jobs.values()) parseHere(job).then(job.resolve, job.reject);
}

function startParser(): Parser {
	const worker = new Worker(new URL('./tag-parser.worker.ts', import.meta.url), { type: 'module' });
	const parser: Parser = { worker, jobs: new Map() };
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

/** The tags of a local file from its opened head, parsed in a worker where one can run. */
export function parseOpenedFile(path: string, mimeType: string, head: FileHead): Promise<IAudioMetadata> {
	if (!startParsers()) return parseHere({ path, mimeType, head });
	clearTimeout(idleTimer);
	const parser = parsers.reduce((least, p) => (p.jobs.size < least.jobs.size ? p : least));
	const job = nextJob++;
	// The head may be a view of a whole folder's answer: the worker gets its own copy.
	const copy = { size: head.size, bytes: head.bytes.slice(), tail: head.tail.slice() };
	return new Promise((resolve, reject) => {
		parser.jobs.set(job, { path, mimeType, head, resolve, reject });
		post(parser.worker, { kind: 'parse', job, path, mimeType, head: copy }, [
			copy.bytes.buffer,
			copy.tail.buffer
		]);
	});
}

/** How many parsing workers run now. */
export function parsingWorkers(): number {
	return parsers.length;
}
