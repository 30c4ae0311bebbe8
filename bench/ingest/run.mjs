// Ingest benchmark in the real engine: a 10,000-track library made by bench/tags/make-library.sh is added as a
// local-folder library and its scan and ingest jobs run (fast pass, deep pass, index rebuild) on a hot cache;
// in the same run Debian's mpd updates its database over the same files. Then the deep pass alone is timed
// with several numbers of folders read at once. Prints the figures; no pass or fail.
// Run under tests/e2e/with-display.sh.
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { loadAverages } from '../lib/load.mjs';
import { benchLibrary } from './library.mjs';
import { timeMpdUpdate } from './mpd.mjs';

const trackCount = 10_000;
const inFlightChoices = [1, 2, 4, 8, 16, 32];

const folder = benchLibrary(trackCount);
const loadBefore = loadAverages();
const mpd = await timeMpdUpdate(folder);

const app = await startApp();
let figures;
try {
	await app.session.navigate('app://localhost/app/settings');
	await app.waitForHooks();
	// The work runs on in the page; each step's figures are picked up as they come, since one driver call
	// may not wait minutes for its answer.
	await app.session.execute(
		`const [folder, inFlightChoices] = arguments;
		 window.__bench = { steps: [] };
		 (async () => {
		 const { Ingest, Sources, FolderStore, countAllRecords } = window.__halvixTest;
		 await Ingest.allowFolder({ path: folder });
		 const libraryId = Sources.createFilesystemLibrary({ rootPath: folder, friendlyName: 'Bench' });
		 let start = performance.now();
		 const scan = await Ingest.enqueueScanJob({ libraryId }).finished;
		 const scanMs = performance.now() - start;
		 window.__bench.steps.push('scan ' + Math.round(scanMs) + ' ms');
		 start = performance.now();
		 const ingest = await Ingest.enqueueIngestJob({ libraryId }).finished;
		 const ingestMs = performance.now() - start;
		 window.__bench.steps.push('ingest ' + Math.round(ingestMs) + ' ms');
		 if (scan.status !== 'done' || ingest.status !== 'done') {
			return { __error: 'jobs: ' + scan.status + ' ' + ingest.status + ' ' + (scan.error ?? ingest.error) };
		 }
		 const counts = await countAllRecords();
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
	figures = await waitFor(
		async () => {
			const { steps, figures } = await app.session.execute('return window.__bench;');
			for (const step of steps.slice(shown)) console.log(`  ${step}`);
			shown = steps.length;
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
console.log(
	`mpd update --wait, from an empty database: ${seconds(mpd.ms)} s for ${mpd.songs} songs, ${theirs} tracks/s`
);
console.log(`ratio: ${(ours / theirs).toFixed(2)}x mpd's rate in the same run (goal: at least 1.0x)`);
console.log(`load average before the run: ${loadBefore}; after: ${loadAverages()}`);
for (const { inFlight, ms, failed } of figures.sweep) {
	console.log(
		`deep pass alone, ${String(inFlight).padStart(2)} folders read at once: ${seconds(ms)} s, ${rate(tracks, ms)} tracks/s` +
			(failed ? ` (${failed} failed)` : '')
	);
}
