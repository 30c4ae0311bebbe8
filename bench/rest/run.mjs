// The CPU the app spends while nothing happens, in the real engine: the welcome screen of a fresh profile,
// the settings screen, and the demo library's home (with and without a queued track, whose mini player keeps
// a snapshot of the player state). Each screen is left to settle, then the CPU of all three processes
// (the app's, the engine's web and network processes) is read over a quiet window in which the driver sends
// nothing. Prints the figures beside their goal, with the machine's load; no pass or fail.
// Run under tests/e2e/with-display.sh.
import { execFileSync } from 'node:child_process';
import { loadAverages } from '../lib/load.mjs';
import { threadTimes } from '../lib/thread-times.mjs';
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';

const settleMs = Number(process.env.REST_BENCH_SETTLE_MS ?? 8000);
const windowMs = Number(process.env.REST_BENCH_WINDOW_MS ?? 30000);
const goalMsPerSecond = 10;

const processName = (comm) =>
	comm === 'halvix'
		? 'app'
		: comm.startsWith('WebKitWeb')
			? 'web'
			: comm.startsWith('WebKitNetwork')
				? 'network'
				: comm;

/** CPU seconds of the app's three processes, by process and thread: the driver and the bus are not the app. */
function cpuSnapshot(app) {
	const group = execFileSync('ps', ['-o', 'pid=,comm=', '-g', String(app.child.pid)], { encoding: 'utf8' });
	const snapshot = new Map();
	for (const line of group.trim().split('\n')) {
		const [pid, comm] = line.trim().split(/\s+/);
		if (comm !== 'halvix' && !(comm.startsWith('WebKit') && comm !== 'WebKitWebDriver')) continue;
		try {
			for (const [thread, seconds] of threadTimes(pid)) {
				const key = `${processName(comm)} ${thread}`;
				snapshot.set(key, (snapshot.get(key) ?? 0) + seconds);
			}
		} catch {
			// the process ended meanwhile
		}
	}
	return snapshot;
}

/** Milliseconds of CPU a second over a quiet window, in all and by the busiest processes' threads. */
async function restingCpu(app) {
	await new Promise((resolve) => setTimeout(resolve, settleMs));
	const before = cpuSnapshot(app);
	const started = performance.now();
	await new Promise((resolve) => setTimeout(resolve, windowMs));
	const seconds = (performance.now() - started) / 1000;
	const after = cpuSnapshot(app);
	const parts = [...after]
		.map(([key, value]) => [key, ((value - (before.get(key) ?? 0)) * 1000) / seconds])
		.filter(([, ms]) => ms > 0)
		.sort((a, b) => b[1] - a[1]);
	return { total: parts.reduce((sum, [, ms]) => sum + ms, 0), parts, load: loadAverages() };
}

const screenShown = (testId) =>
	`return !!document.querySelector('[data-testid=${testId}]') && document.readyState === 'complete';`;

const results = [];
async function measure(label, app) {
	results.push({ label, ...(await restingCpu(app)) });
}

let app = await startApp();
try {
	await app.waitForHooks();
	await waitFor(() => app.session.execute(screenShown('status-badge')), { what: 'the welcome screen' });
	await measure('welcome screen (fresh profile)', app);
	await app.goto('/app/settings');
	await waitFor(() => app.session.execute(screenShown('status-badge')), { what: 'the settings screen' });
	await measure('settings screen', app);
	await app.stop();

	app = await startApp({ args: ['--demo'] });
	await app.waitForHooks();
	await waitFor(() => app.session.execute(screenShown('album-title-link')), {
		timeout: 30000,
		what: "the demo's home"
	});
	await measure("the demo's home, nothing queued", app);
	// One track in the queue shows the mini player, nothing playing.
	await app.inPage(`
		const { PlayQueue, PlayerState } = hooks.Playback;
		PlayQueue.push({ trackId: 't1', index: 0, title: 'Song', artist: 'Artist' });
		PlayerState.currentTrack = 0;`);
	await waitFor(() => app.session.execute(screenShown('player-bar')), { what: 'the mini player' });
	await measure("the demo's home, one track queued (mini player shown)", app);
} finally {
	await app.stop();
}

console.log(
	`rest: load average ${loadAverages()}; CPU of the app's three processes over ${windowMs / 1000} s, ` +
		`${settleMs / 1000} s after the screen showed`
);
/** By process: its total, then its two busiest threads. */
function byProcess(parts) {
	const processes = new Map();
	for (const [key, ms] of parts) {
		const [process, thread] = key.split(' ');
		const entry = processes.get(process) ?? { total: 0, threads: [] };
		entry.total += ms;
		entry.threads.push(`${thread} ${ms.toFixed(1)}`);
		processes.set(process, entry);
	}
	return [...processes]
		.sort((a, b) => b[1].total - a[1].total)
		.map(
			([process, { total, threads }]) => `${process} ${total.toFixed(1)} (${threads.slice(0, 2).join(', ')})`
		)
		.join('; ');
}
for (const { label, total, parts, load } of results)
	console.log(
		`${label}: ${total.toFixed(1)} ms a second (goal: at most ${goalMsPerSecond}); ${byProcess(parts)}; ` +
			`load average ${load} as its window ended`
	);
