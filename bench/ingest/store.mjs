// The ingest's stores alone, in the real engine: the folders of the 10,000-track benchmark library are read
// once, fast and deep, and then stored as a first ingest stores them, a batch per transaction: the fast
// reads into empty tables, then the deep reads over them. Several turns, each from empty tables. The whole
// job is bound by these stores, and its seconds move with whatever else the machine runs; so each pass also
// reports the processor time the app's processes spent on it and its database requests, which the load
// leaves mostly alone. Prints each pass's best turn and the load average. Run under tests/e2e/with-display.sh.
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { familySeconds } from '../lib/cpu.mjs';
import { loadAverages } from '../lib/load.mjs';
import { benchLibrary } from './library.mjs';

const trackCount = 10_000;
const turns = Number(process.env.HALVIX_BENCH_TURNS ?? 5);

const folder = benchLibrary(trackCount);
const app = await startApp();
const best = { fast: { ms: Infinity, cpu: Infinity }, deep: { ms: Infinity, cpu: Infinity } };
let setup;
let requests;
let rows;
try {
	await app.session.navigate('app://localhost/app/settings');
	await app.waitForHooks();
	await app.session.timeouts(600_000);
	setup = await app.run(
		`const [folder] = args;
		 const { Ingest, Sources, FolderStore } = window.__halvixTest;
		 await Ingest.allowFolder({ path: folder });
		 const libraryId = Sources.createFilesystemLibrary({ rootPath: folder, friendlyName: 'Bench' });
		 const scan = await Ingest.enqueueScanJob({ libraryId }).finished;
		 if (scan.status !== 'done') return { __error: 'scan: ' + scan.status + ' ' + scan.error };
		 const folders = await FolderStore.listFoldersByStatus({ libraryId, statusFilter: 0 });
		 const readAll = async (fast) => {
			const reads = new Array(folders.length);
			let next = 0;
			const reader = async () => {
				while (next < folders.length) {
					const at = next++;
					reads[at] = await Ingest.readFolder({ ...folders[at], fast, folder: folders[at] });
				}
			};
			await Promise.all(Array.from({ length: 32 }, reader));
			return reads;
		 };
		 const passes = { fast: await readAll(true), deep: await readAll(false) };
		 // The database requests a pass makes, counted by kind and table (or index) while a pass runs.
		 const bench = { libraryId, passes, counting: undefined };
		 for (const [kind, prototype] of [['', IDBObjectStore.prototype], ['index ', IDBIndex.prototype]]) {
			for (const method of ['get', 'getAll', 'getAllKeys', 'put', 'add', 'delete', 'count', 'openCursor']) {
				const original = prototype[method];
				prototype[method] = function (...args) {
					if (bench.counting) {
						const store = kind ? this.objectStore.name + '.' + this.name : this.name;
						const key = kind + method + ' ' + store;
						bench.counting[key] = (bench.counting[key] ?? 0) + 1;
					}
					return original.apply(this, args);
				};
			}
		 }
		 window.__storeBench = bench;
		 return { folders: folders.length, batch: Ingest.STORE_BATCH };`,
		folder
	);
	if (setup.__error) throw new Error(setup.__error);
	const root = app.child.pid;
	for (let turn = 0; turn < turns; turn++) {
		await app.run(
			`const { Ingest, db } = window.__halvixTest;
			 await Promise.all(['albums', 'artists', 'tracks', 'logs', 'lyrics'].map((table) => db[table].clear()));
			 await Ingest.resetLibraryFolders({ libraryId: window.__storeBench.libraryId });`
		);
		for (const pass of ['fast', 'deep']) {
			const before = familySeconds(root).total;
			const figures = await app.run(
				`const [pass] = args;
				 const { Ingest } = window.__halvixTest;
				 const bench = window.__storeBench;
				 const reads = bench.passes[pass];
				 const requests = (bench.counting = {});
				 // As a pass of the job knows its libraries' gone folders, where the build keeps them.
				 const goneFolders = Ingest.GoneFolders && new Ingest.GoneFolders();
				 const start = performance.now();
				 for (let at = 0; at < reads.length; at += Ingest.STORE_BATCH) {
					await Ingest.storeFolderReads(reads.slice(at, at + Ingest.STORE_BATCH), { goneFolders });
				 }
				 const ms = performance.now() - start;
				 bench.counting = undefined;
				 return { ms, requests };`,
				pass
			);
			const cpu = familySeconds(root).total - before;
			if (figures.__error) throw new Error(figures.__error);
			best[pass] = { ms: Math.min(best[pass].ms, figures.ms), cpu: Math.min(best[pass].cpu, cpu) };
			requests = { ...requests, [pass]: figures.requests };
		}
	}
	rows = await app.run(
		`const { db } = window.__halvixTest;
		 const rows = {};
		 for (const table of ['albums', 'artists', 'tracks', 'folders']) rows[table] = await db[table].count();
		 return rows;`
	);
} finally {
	await app.stop();
}

const batches = Math.ceil(setup.folders / setup.batch);
console.log(
	`stored: ${rows.albums} albums, ${rows.artists} artists, ${rows.tracks} tracks, ${rows.folders} folders`
);
for (const pass of ['fast', 'deep']) {
	const { ms, cpu } = best[pass];
	console.log(
		`${pass} pass stores, best of ${turns}: ${(ms / 1000).toFixed(2)} s, ` +
			`${(ms / batches).toFixed(1)} ms per batch of ${setup.batch} folders; app processor time ${cpu.toFixed(2)} s`
	);
	const counts = Object.entries(requests[pass]).sort(([a], [b]) => (a < b ? -1 : 1));
	const perFolder = counts.map(([method, count]) => `${method} ${(count / setup.folders).toFixed(2)}`);
	const total = counts.reduce((sum, [, count]) => sum + count, 0);
	console.log(
		`  database requests per folder: ${(total / setup.folders).toFixed(2)} (${perFolder.join(', ')})`
	);
}
console.log(`load average: ${loadAverages()}`);
