// The cost of one call from the page to the host and back, and of one tag-sized range request through
// the SMB proxy, in the real executable with its real page (a real smbd in a network namespace of its
// own): the wall time the page waits, and the CPU each process, and each kind of thread in the app's
// own process, spends per call. Prints the figures; no pass or fail. Run under
// tests/e2e/with-display.sh, as root.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { threadTimes } from '../lib/thread-times.mjs';
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { ffmpeg } from '../../tests/e2e/lib/media-files.mjs';
import { addPrivateLink, createNamespace, removeNamespace } from '../../tests/e2e/lib/netns.mjs';
import { startSamba } from '../../tests/e2e/lib/samba.mjs';
import { proxyOfShare } from '../lib/smb-proxy.mjs';

const calls = Number(process.env.IPC_BENCH_CALLS ?? 2000);
const requests = Number(process.env.IPC_BENCH_REQUESTS ?? 2000);
const tracks = Number(process.env.IPC_BENCH_TRACKS ?? 64);
// Folders of four tracks, read several at once as an ingest reads them.
const folderSize = 4;
const foldersInFlight = [1, 8, 16];
const password = 'bench-ipc';
const root = mkdtempSync(join(tmpdir(), 'halvix-bench-ipc-'));
const share = join(root, 'share');
mkdirSync(share);
for (let i = 0; i < tracks; ++i)
	ffmpeg(
		...['-f', 'lavfi', '-i', `anoisesrc=d=20:c=pink:seed=${i + 1}`, '-ac', '2', '-ar', '44100'],
		...['-metadata', `title=Track ${i}`, '-metadata', 'artist=Bench', '-metadata', 'album=IPC'],
		join(share, `${i}.${i % 2 ? 'mp3' : 'flac'}`)
	);

/** The CPU seconds of the app's processes (its own, the engine's, the SMB helpers'), by process and thread name. */
function cpuSnapshot(app) {
	const group = execFileSync('ps', ['-o', 'pid=,comm=', '-g', String(app.child.pid)], { encoding: 'utf8' });
	const snapshot = new Map();
	const own = app.pid();
	for (const line of group.split('\n')) {
		const [pid, comm] = line.trim().split(/\s+/);
		if (!pid || comm === 'WebKitWebDriver' || comm === 'dbus-daemon' || comm === 'sh') continue;
		const owner = Number(pid) === own ? 'app' : comm;
		try {
			for (const [thread, seconds] of threadTimes(pid)) {
				const key = `${owner} ${thread}`;
				snapshot.set(key, (snapshot.get(key) ?? 0) + seconds);
			}
		} catch {
			// the process ended meanwhile
		}
	}
	return snapshot;
}

/** The CPU milliseconds each process and thread spends per millisecond while the page waits. */
let idle = new Map();

/**
 * Runs `body` in the page and answers its figures with the CPU each process and thread spent per `count`,
 * less what it spends idle in the same time (the page's own timers and paints).
 */
async function measured(app, count, body, ...args) {
	const before = cpuSnapshot(app);
	const started = performance.now();
	const figures = await app.inPage(body, ...args);
	const wall = performance.now() - started;
	const after = cpuSnapshot(app);
	const cpu = [...after]
		.map(([key, seconds]) => [
			key,
			((seconds - (before.get(key) ?? 0)) * 1000 - (idle.get(key) ?? 0) * wall) / count
		])
		.filter(([, ms]) => ms >= 0.005)
		.sort((a, b) => b[1] - a[1]);
	return { ...figures, cpu, wall };
}

async function measureIdle(app) {
	const { cpu, wall } = await measured(
		app,
		1,
		'await new Promise((done) => setTimeout(done, 5000)); return {};'
	);
	idle = new Map(cpu.map(([key, ms]) => [key, ms / wall]));
	return cpu.reduce((sum, [, ms]) => sum + ms, 0) / (wall / 1000);
}

// Calls one after another, each sent when the last one's answer came back: the page's wall time per call.
// The page's clock ticks in whole milliseconds, so calls are timed in runs of 20; the median run counts.
const timed = `
	const [count, kind, url] = args;
	const run = 20;
	const { invoke, invokeBinary, nativeFetch, TagReading } = hooks;
	const source = await TagReading.openRangeSource(url);
	const one = {
		message: () => invoke('is_sandboxed'),
		scheme: () => invokeBinary('is_sandboxed'),
		range: (i) => source.read((i * 4099) % 65536, 4096),
		streamed: async (i) => {
			const start = (i * 4099) % 65536;
			const headers = { Range: 'bytes=' + start + '-' + (start + 4095) };
			return new Uint8Array(await (await nativeFetch(url, { headers })).arrayBuffer());
		}
	}[kind];
	for (let i = 0; i < 50; i++) await one(i);
	const times = [];
	const begun = performance.now();
	for (let i = 0; i < count; i += run) {
		const start = performance.now();
		for (let k = i; k < i + run; k++) await one(k);
		times.push((performance.now() - start) / run);
	}
	times.sort((a, b) => a - b);
	return { median: times[Math.floor(times.length / 2)], mean: (performance.now() - begun) / count };`;

const readTracks = `
	const [urls] = args;
	let failed = 0;
	const start = performance.now();
	for (const href of urls) {
		try {
			const { common } = await hooks.TagReading.readTrackTags({ href, sourceType: 'smb', sourceRef: href });
			if (!common.title) failed++;
		} catch {
			failed++;
		}
	}
	return { perTrack: (performance.now() - start) / urls.length, failed };`;

const readFolders = `
	const [folders, inFlight] = args;
	let failed = 0;
	let next = 0;
	const start = performance.now();
	const reader = async () => {
		while (next < folders.length) {
			const items = folders[next++].map((href) => ({ href, sourceType: 'smb', sourceRef: href }));
			for (const result of await hooks.TagReading.readTracksTags(items))
				if (result.status !== 'fulfilled' || !result.value.common.title) failed++;
		}
	};
	await Promise.all(Array.from({ length: inFlight }, reader));
	return { perSecond: (folders.flat().length * 1000) / (performance.now() - start), failed };`;

const netns = createNamespace('halvix-bench-ipc');
let samba;
let app;
const results = [];
const byFolders = [];
let idlePerSecond;
try {
	addPrivateLink(netns, '192.168.77.2/24');
	samba = await startSamba({
		netns,
		root: join(root, 'samba'),
		shareName: 'media',
		shareDir: share,
		password
	});
	app = await startApp({ netns });
	await app.waitForHooks();
	await app.session.timeouts(1800000);
	const proxyUrl = await proxyOfShare(app, samba, password);
	const urls = Array.from(
		{ length: tracks },
		(_, i) => `${proxyUrl}/smb/bench/${i}.${i % 2 ? 'mp3' : 'flac'}`
	);
	// The page's start-up work (its first jobs, the search index) settles before anything is timed, and
	// nothing on the screen moves: a running animation repaints every frame while the page waits, and far
	// less while it is busy, so an idle figure taken with one running is no baseline of the timed calls.
	await new Promise((resolve) => setTimeout(resolve, 3000));
	await waitFor(() => app.session.execute(`return document.getAnimations().length === 0;`), {
		timeout: 30000,
		what: 'a screen at rest (no animation running)'
	});
	idlePerSecond = await measureIdle(app);
	for (const [label, kind, count] of [
		['a command by script message (invoke)', 'message', calls],
		['a command by the app scheme (invokeBinary)', 'scheme', calls],
		['a 4 KiB range request through the SMB proxy (one tag-reader read)', 'range', requests],
		['the same request with its body streamed after its head (three calls)', 'streamed', requests]
	])
		results.push({ label, count, ...(await measured(app, count, timed, count, kind, urls[0])) });
	const read = await measured(app, tracks, readTracks, urls);
	results.push({ label: `a track's tag read over SMB (FLAC and MP3, ${read.failed} failed)`, ...read });
	const folders = Array.from({ length: Math.ceil(tracks / folderSize) }, (_, at) =>
		urls.slice(at * folderSize, (at + 1) * folderSize)
	);
	for (const inFlight of foldersInFlight)
		byFolders.push({
			inFlight,
			folders: folders.length,
			...(await measured(app, tracks, readFolders, folders, inFlight))
		});
} finally {
	await app?.stop();
	await samba?.stop();
	removeNamespace(netns);
	rmSync(root, { recursive: true, force: true });
}

const ms = (value) => `${value.toFixed(3)} ms`;
console.log(
	`ipc: load average ${loadavg()
		.map((l) => l.toFixed(2))
		.join(
			', '
		)}; idle (no animation running), the app spends ${ms(idlePerSecond)} of CPU a second, taken off the figures below`
);
for (const { label, count, median, mean, perTrack, cpu } of results) {
	const wall =
		perTrack === undefined
			? `median ${ms(median)}, mean ${ms(mean)} over ${count}`
			: `${ms(perTrack)} a track over ${tracks}`;
	const total = cpu.reduce((sum, [, value]) => sum + value, 0);
	console.log(`${label}: ${wall}; CPU ${ms(total)} each, of which`);
	console.log('  ' + cpu.map(([key, value]) => `${key} ${ms(value)}`).join(', '));
}
for (const { inFlight, folders, perSecond, failed, cpu } of byFolders)
	console.log(
		`tag reads over SMB, ${inFlight} of ${folders} folders of ${folderSize} at once: ${perSecond.toFixed(1)} tracks/s ` +
			`(${failed} failed); CPU a track: ` +
			cpu
				.slice(0, 4)
				.map(([key, value]) => `${key} ${ms(value)}`)
				.join(', ')
	);
