// Start-up benchmark in the real engine: a profile holding one enabled library of 10,000 albums with
// 100,000 tracks is written once; then the app is started on it several times and each start is timed from
// the executable's process start to the home screen drawn with its picks and to the search box enabled,
// with the memory of the app's processes once both are there (proportional: shared pages counted once), and
// again once the start has settled, some seconds later: the search index's catch-up with the database and
// the collection of what the fill left behind come after the search box is enabled. The highest memory
// seen from the process start until then is printed too. The first start builds the search index from the
// database; the later ones fill it from the snapshot the first one kept. Before those, a fresh profile is
// started to its welcome screen and the demo library to its home, each timed to the screen drawn and to
// the page's time origin (what the native part takes before the page's own start). Prints the figures
// beside their goals, with the machine's load; no pass or fail. Run under tests/e2e/with-display.sh.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { localDataDir, startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { loadAverages } from '../lib/load.mjs';
import { appMemory, memoryFigure, sampleMemory, totalMb } from '../lib/memory.mjs';

const albumCount = 10_000;
const tracksPerAlbum = 10;
const starts = 4;
const settleMs = 10_000;

const seedBody = `
	const [albumCount, tracksPerAlbum] = args;
	const { db, writeAlbums, LibraryRegistry } = window.__halvixTest;
	LibraryRegistry.addLibrary({ libraryId: 'bench', type: 'filesystem', enabled: true, rootPath: '/music',
		friendlyName: 'Bench', importedAt: '2025-01-01 00:00' });
	const words = ['Amber', 'Velvet', 'Harbour', 'Echo', 'Lantern', 'Quiet', 'Solar', 'Iron', 'Glass', 'River'];
	const name = (i, n) => Array.from({ length: n }, (_, k) => words[Math.floor(i / 10 ** k) % words.length]).join(' ');
	for (let start = 0; start < albumCount; start += 500) {
		const batch = [];
		for (let i = start; i < Math.min(albumCount, start + 500); i++) {
			const artist = { artistId: 'artist-' + (i % 700), name: name(i % 700, 2) };
			const albumId = 'album-' + i;
			const sourceId = 'filesystem::bench::/music/' + i;
			batch.push({
				artists: [artist],
				album: { albumId, indexType: 'album', title: name(i, 3), albumartist: artist.name,
					albumArtistId: artist.artistId, artistId: artist.artistId, format: 'lp', type: 'studio',
					types: ['studio'], status: 'official', composers: [], conductors: [], performers: [], styles: [],
					disks: 1, year: 1970 + (i % 50), tracks: tracksPerAlbum, duration: 2400, libraryId: 'bench',
					libraryIds: ['bench'], sourceId, sourceIds: [sourceId], musicbrainz: { status: 'none', matchedAt: '' },
					createdAt: '2025-01-01T00:00:00.000Z', updatedAt: '2025-01-01T00:00:00.000Z' },
				tracks: Array.from({ length: tracksPerAlbum }, (_, n) => ({
					trackId: albumId + '-' + n, indexType: 'track', albumId, artistId: artist.artistId, sourceId,
					sourceRef: '/music/' + i + '/' + n + '.flac', sourceTrackId: albumId + '-' + n,
					sourceType: 'filesystem', title: name(i * 7 + n, 3), artist: artist.name, album: name(i, 3),
					artists: [artist.name], track: { no: n + 1, of: tracksPerAlbum }, disk: { no: 1, of: 1 },
					styles: [], duration: 240, container: 'FLAC', codec: 'FLAC', sampleRate: 44100,
					bitRate: 900000, numberOfChannels: 2, lossless: true }))
			});
		}
		await writeAlbums(batch);
	}
	await db.folders.bulkPut(Array.from({ length: albumCount }, (_, i) => ({
		sourceId: 'filesystem::bench::/music/' + i, id: '/music/' + i, title: String(i), path: '/music/' + i,
		libraryId: 'bench', sourceType: 'filesystem', synced: 2, state: 'active' })));
	return window.__halvixTest.countAllRecords();
`;

/**
 * Process start of a pid, in epoch milliseconds, from the kernel's own record of it: its age on the
 * kernel's uptime clock, taken from now. The boot time in /proc/stat is cut to whole seconds, which
 * would put the start up to a second early.
 */
function startedAt(pid) {
	const hertz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
	const ticks = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[19]);
	const now = Date.now();
	const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
	return now - (uptimeSeconds - ticks / hertz) * 1000;
}

/**
 * Starts the app with `args` on a new profile and times, from the process start, the page's time origin
 * and the screen that `drawn` finds on show.
 */
async function timedFirstStart(args, drawn) {
	const started = await startApp({ args });
	try {
		const pid = appMemory(started.child.pid).find(({ comm }) => comm === 'halvix').pid;
		const origin = startedAt(pid);
		await waitFor(() => started.session.execute(drawn), { timeout: 60000, interval: 10, what: 'the screen' });
		const drawnMs = Date.now() - origin;
		const timeOrigin = await started.session.execute('return performance.timeOrigin;');
		return { drawnMs, originMs: timeOrigin - origin, load: loadAverages() };
	} finally {
		await started.stop();
	}
}

const welcomeDrawn =
	'return location.pathname === "/app/welcome/desktop" && !!document.querySelector("[data-testid=status-badge]");';
const demoHomeDrawn =
	'return location.pathname === "/app" && !!document.querySelector("[data-testid=album-title-link]");';
const firstStarts = [];
for (let i = 0; i < 2; i++)
	firstStarts.push({
		welcome: await timedFirstStart([], welcomeDrawn),
		demo: await timedFirstStart(['--demo'], demoHomeDrawn)
	});
const seconds = (ms) => (ms / 1000).toFixed(2);
for (const { welcome, demo } of firstStarts)
	console.log(
		`a fresh profile's welcome drawn ${seconds(welcome.drawnMs)} s (goal: under 1), page time origin at ${seconds(welcome.originMs)} s; ` +
			`the demo's home drawn ${seconds(demo.drawnMs)} s (goal: under 1), page time origin at ${seconds(demo.originMs)} s; ` +
			`load average ${welcome.load} / ${demo.load}`
	);

let app = await startApp();
const counts = await (async () => {
	await app.waitForHooks();
	await app.session.timeouts(600_000);
	return app.inPage(seedBody, albumCount, tracksPerAlbum);
})();

const homeDrawn =
	'return location.pathname === "/app" && !!document.querySelector("[data-testid=album-title-link]");';
const searchReady =
	'const box = document.querySelector("[data-testid=search-input]"); return !!box && !box.disabled;';
const runs = [];
try {
	for (let i = 0; i < starts; i++) {
		await app.stop();
		const profile = app.profile;
		app = await startApp({ profile });
		const pid = appMemory(app.child.pid).find(({ comm }) => comm === 'halvix').pid;
		const origin = startedAt(pid);
		const stopSampling = sampleMemory(app.child.pid, origin);
		const seen = {};
		await waitFor(
			async () => {
				const [home, search] = await app.session.execute(
					`return [(() => { ${homeDrawn} })(), (() => { ${searchReady} })()];`
				);
				const now = Date.now();
				if (home && seen.home === undefined) seen.home = now - origin;
				if (search && seen.search === undefined) seen.search = now - origin;
				return seen.home !== undefined && seen.search !== undefined;
			},
			{ timeout: 60000, interval: 10, what: 'home and search' }
		);
		const readyAt = Date.now();
		const load = loadAverages();
		const processes = appMemory(app.child.pid);
		// The first start on the seeded profile builds the index from the database and keeps a snapshot of
		// it for the later ones; it is written after the index is ready.
		if (i === 0) {
			const snapshot = join(localDataDir(profile), 'search-index.bin');
			await waitFor(() => existsSync(snapshot) && statSync(snapshot).mtimeMs > origin, {
				timeout: 60000,
				what: 'the search snapshot'
			});
		}
		await new Promise((resolve) => setTimeout(resolve, Math.max(0, readyAt + settleMs - Date.now())));
		const settled = appMemory(app.child.pid);
		const peak = stopSampling();
		runs.push({
			...seen,
			load,
			rssMb: totalMb(processes, 'rssKb'),
			pssMb: totalMb(processes, 'pssKb'),
			anonMb: totalMb(processes, 'anonKb'),
			peak,
			processes,
			settled
		});
	}
} finally {
	await app.stop();
}

console.log(
	`startup: profile of ${counts.albums} albums, ${counts.tracks} tracks; ${starts} starts; load average ${loadAverages()}`
);
for (const { home, search, load, rssMb, pssMb, anonMb, peak, processes, settled } of runs) {
	const parts = processes
		.map(({ comm, rssKb, pssKb }) => `${comm} ${Math.round(pssKb / 1024)}/${Math.round(rssKb / 1024)}`)
		.join(', ');
	console.log(
		`home with picks ${(home / 1000).toFixed(2)} s (goal: under 1.5), search ready ${(search / 1000).toFixed(2)} s ` +
			`(goal: under 2), memory ${Math.round(pssMb)} MB proportional (goal: under 300), anonymous ${Math.round(anonMb)}, ` +
			`${Math.round(rssMb)} MB resident summed (proportional/resident: ${parts}); ` +
			`settled ${settleMs / 1000} s later: ${memoryFigure(settled)}; ` +
			`highest ${memoryFigure(peak.processes)} (goal: under 300 at any time), ${(peak.atMs / 1000).toFixed(1)} s after the process start; ` +
			`load average ${load} when home and search were ready`
	);
}
