// Ingest benchmark in the real engine: a 10,000-track library made by bench/tags/make-library.sh is added as a
// local-folder library and its scan and ingest jobs run (fast pass, deep pass, index rebuild) on a hot cache;
// in the same run Debian's mpd updates its database over the same files. Then the deep pass alone is timed
// with several numbers of folders read at once. The memory of the app's processes is read as the ingest job
// ends (with the highest seen until then, and the highest of each stage: scan, fast pass, deep pass, index
// rebuild, the wait after the job) and again once it has settled; the processor time the app's processes
// spent on both jobs is printed by process, the load leaving it mostly alone. Prints the figures; no pass
// or fail.
// Run under tests/e2e/with-display.sh.
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { familySeconds } from '../lib/cpu.mjs';
import { loadAverages } from '../lib/load.mjs';
import { appMemory, memoryFigure, sampleMemory } from '../lib/memory.mjs';
import { benchLibrary } from './library.mjs';
import { timeMpdUpdate } from './mpd.mjs';

const trackCount = 10_000;
// The memory is read as the ingest job ends and again this much later, as a user at rest would find it.
const settleMs = 30_000;
// INGEST_BENCH_IN_FLIGHT="8 32" times the deep pass with those numbers only; empty, not at all.
const inFlightChoices = (process.env.INGEST_BENCH_IN_FLIGHT ?? '1 2 4 8 16 32')
	.split(/\s+/)
	.filter(Boolean)
	.map(Number);

/** The sample of the highest total. */
const highest = (samples) =>
	samples.reduce((top, sample) => (sample.mb > top.mb ? sample : top), { mb: 0, anonMb: 0, processes: [] });

/** The highest sample of each stage, from its mark to the next one's (the last until sampling ended). */
function highestByStage(samples, marks) {
	return marks.map(({ stage, at }, i) => {
		const end = marks[i + 1]?.at ?? Infinity;
		return { stage, ...highest(samples.filter((sample) => sample.at >= at && sample.at < end)) };
	});
}

/** The processor seconds spent between two readings, in all and by process name, largest first. */
function spentSince(before, after) {
	const byName = Object.entries(after.byName)
		.map(([name, seconds]) => [name, seconds - (before.byName[name] ?? 0)])
		.sort(([, a], [, b]) => b - a);
	return { total: after.total - before.total, byName };
}

const folder = benchLibrary(trackCount);
const loadBefore = loadAverages();
const mpd = await timeMpdUpdate(folder);

const app = await startApp();
const stopSampling = sampleMemory(app.child.pid);
const memory = {};
let figures;
let cpu;
let stageSeconds;
try {
	await app.session.navigate('app://localhost/app/settings');
	await app.waitForHooks();
	// What the app holds before any work: the engine's libraries and the page at rest, which every later
	// figure stands on.
	memory.before = appMemory(app.child.pid);
	const cpuBefore = familySeconds(app.child.pid);
	// The work runs on in the page; each step's figures are picked up as they come, since one driver call
	// may not wait minutes for its answer.
	await app.session.execute(
		`const [folder, inFlightChoices] = arguments;
		 window.__bench = { steps: [], marks: [] };
		 // The job's stages, told apart by the lines it logs as each begins, for the memory of each.
		 const mark = (stage) => window.__bench.marks.push({ stage, at: Date.now() });
		 for (const level of ['debug', 'info']) {
			const log = console[level];
			console[level] = (...args) => {
				if (args[0] === 'IMPORT LIBRARY | Stage |') mark(args[1]);
				if (args[0] === 'IMPORT LIBRARY | Run in memory re-index.') mark('re-index');
				return log.apply(console, args);
			};
		 }
		 (async () => {
		 const { Ingest, Sources, FolderStore, countAllRecords } = window.__halvixTest;
		 await Ingest.allowFolder({ path: folder });
		 const libraryId = Sources.createFilesystemLibrary({ rootPath: folder, friendlyName: 'Bench' });
		 mark('scan');
		 let start = performance.now();
		 const scan = await Ingest.enqueueScanJob({ libraryId }).finished;
		 const scanMs = performance.now() - start;
		 window.__bench.steps.push('scan ' + Math.round(scanMs) + ' ms');
		 start = performance.now();
		 const ingest = await Ingest.enqueueIngestJob({ libraryId }).finished;
		 const ingestMs = performance.now() - start;
		 mark('after the job');
		 window.__bench.steps.push('ingest ' + Math.round(ingestMs) + ' ms');
		 if (scan.status !== 'done' || ingest.status !== 'done') {
			return { __error: 'jobs: ' + scan.status + ' ' + ingest.status + ' ' + (scan.error ?? ingest.error) };
		 }
		 const counts = await countAllRecords();
		 // The driver reads the memory now and again once the ingest has settled, before the sweep.
		 window.__bench.ingested = true;
		 while (!window.__bench.resume) await new Promise((resolve) => setTimeout(resolve, 200));
		 const sweep = [];
		 for (const inFlight of inFlightChoices) {
			await Ingest.resetLibraryFolders({ libraryId });
			const folders = await FolderStore.listFoldersByStatus({ libraryId, statusFilter: 0 });
			let failed = 0;
			start = performance.now();
			await Ingest.ingestFolders(folders, { fast: false, inFlight, shouldStop: () => false,
				onResult: (_, outcome) => { if (!outcome.ok) failed += 1; } });
			sweep.push({ inFlight, ms: performance.now() - start, failed });
			window.__bench.steps.push('deep pass with ' + inFlight + ' in flight ' + Math.round(sweep.at(-1).ms) + ' ms');
		 }
		 return { scanMs, ingestMs, counts, errors: ingest.errors.length, sweep };
		 })().then((figures) => (window.__bench.figures = figures), (error) => (window.__bench.figures = { __error: String(error) }));`,
		folder,
		inFlightChoices
	);
	let shown = 0;
	let ingested = false;
	figures = await waitFor(
		async () => {
			const bench = await app.session.execute('return window.__bench;');
			const { steps, figures, ingested: done } = bench;
			for (const step of steps.slice(shown)) console.log(`  ${step}`);
			shown = steps.length;
			if (done && !ingested) {
				ingested = true;
				cpu = spentSince(cpuBefore, familySeconds(app.child.pid));
				memory.ingested = appMemory(app.child.pid);
				await new Promise((resolve) => setTimeout(resolve, settleMs));
				memory.settled = appMemory(app.child.pid);
				const { samples } = stopSampling();
				memory.stages = highestByStage(samples, bench.marks);
				stageSeconds = bench.marks
					.slice(0, -1)
					.map(({ stage, at }, i) => `${stage} ${((bench.marks[i + 1].at - at) / 1000).toFixed(2)} s`);
				memory.peak = highest(samples.filter(({ at }) => at <= bench.marks.at(-1).at));
				await app.session.execute('window.__bench.resume = true;');
			}
			return figures;
		},
		{ timeout: 3_600_000, interval: 1000, what: 'the benchmark in the page' }
	);
} finally {
	await app.stop();
}
if (!figures || figures.__error) throw new Error(JSON.stringify(figures));

const rate = (count, ms) => Math.round(count / (ms / 1000));
const seconds = (ms) => (ms / 1000).toFixed(2);
const tracks = figures.counts.tracks;
const totalMs = figures.scanMs + figures.ingestMs;
const ours = rate(tracks, totalMs);
const theirs = rate(mpd.songs, mpd.ms);
console.log(
	`ingest: ${folder}, ${tracks} tracks in ${figures.counts.albums} albums stored, ${figures.errors} folders failed`
);
console.log(
	`scan job ${seconds(figures.scanMs)} s, ingest job (fast, deep, re-index) ${seconds(figures.ingestMs)} s: ` +
		`${seconds(totalMs)} s, ${ours} tracks/s (ingest job alone ${rate(tracks, figures.ingestMs)} tracks/s)`
);
console.log(`stages, each until the next began: ${stageSeconds.join(', ')}`);
console.log(
	`app processor time over both jobs ${cpu.total.toFixed(2)} s (` +
		cpu.byName.map(([name, seconds]) => `${name} ${seconds.toFixed(2)}`).join(', ') +
		'; the network process runs the database)'
);
console.log(
	`mpd update --wait, from an empty database: ${seconds(mpd.ms)} s for ${mpd.songs} songs, ${theirs} tracks/s`
);
console.log(`ratio: ${(ours / theirs).toFixed(2)}x mpd's rate in the same run (goal: at least 1.0x)`);
console.log(
	`memory before the jobs: ${memoryFigure(memory.before)}; as the ingest job ended: ` +
		`${memoryFigure(memory.ingested)} (goal: under 300 at any time); ` +
		`highest until then ${memoryFigure(memory.peak.processes)}; ` +
		`${settleMs / 1000} s later: ${memoryFigure(memory.settled)}`
);
const stages = memory.stages.map(
	({ stage, mb, anonMb }) => `${stage} ${Math.round(mb)}/${Math.round(anonMb)}`
);
console.log(`highest memory by stage, MB proportional/anonymous: ${stages.join(', ')}`);
console.log(`load average before the run: ${loadBefore}; after: ${loadAverages()}`);
for (const { inFlight, ms, failed } of figures.sweep) {
	console.log(
		`deep pass alone, ${String(inFlight).padStart(2)} folders read at once: ${seconds(ms)} s, ${rate(tracks, ms)} tracks/s` +
			(failed ? ` (${failed} failed)` : '')
	);
}
