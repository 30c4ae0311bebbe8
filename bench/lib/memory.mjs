// Resident memory of the app's processes (its own and the engine's web processes), found by the process
// group the harness starts them in, for benchmarks that print what a run cost.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

export function appProcesses(group) {
	const found = [];
	for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
		try {
			const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
			const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
			if (Number(fields[2]) !== group) continue;
			const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
			if (name === 'halvix' || name.startsWith('WebKitWebProces')) found.push({ pid, name });
		} catch {
			// the process ended meanwhile
		}
	}
	return found;
}

export const residentMiB = (pid) => {
	const line = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
	return line ? Number(line[1]) / 1024 : 0;
};

/**
 * A process's proportional set size in KiB, and the part of it that is anonymous memory (the heaps, not
 * the mapped libraries): its own pages plus its share of the pages it shares. The app's processes map the
 * same engine and toolkit libraries, which the resident sizes would count in each of them; the sum of these
 * counts every page once. Other programs on the machine that map the same libraries take a share of those
 * pages too, so the anonymous part is the steadier figure from one run to the next.
 */
function proportionalKb(pid) {
	const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
	const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
	return { pssKb: field('Pss'), anonKb: field('Pss_Anon') };
}

/**
 * The app and its web engine processes (the web process and the network process) with their resident and
 * proportional sizes: every process of the app's group but the driver's and the bus's.
 */
export function appMemory(groupId) {
	const lines = execFileSync('ps', ['-o', 'pid=,rss=,comm=', '-g', String(groupId)], { encoding: 'utf8' });
	return lines
		.trim()
		.split('\n')
		.map((line) => line.trim().split(/\s+/))
		.map(([pid, rss, comm]) => ({ pid: Number(pid), rssKb: Number(rss), comm }))
		.filter(({ comm }) => comm === 'halvix' || (comm.startsWith('WebKit') && comm !== 'WebKitWebDriver'))
		.map((process) => ({ ...process, ...proportionalKb(process.pid) }));
}

export const totalMb = (processes, field) =>
	processes.reduce((sum, process) => sum + process[field], 0) / 1024;

/**
 * Samples the app's memory every few hundred milliseconds; `stop` gives the highest total seen, and when,
 * with every sample taken (`at` in the clock's milliseconds) for a bench that tells its stages apart. Each
 * sample keeps its processes' figures: which process a highest point is in tells where to look.
 */
export function sampleMemory(groupId, origin = Date.now()) {
	const peak = { mb: 0, anonMb: 0, atMs: 0, processes: [], samples: [] };
	const timer = setInterval(() => {
		try {
			const processes = appMemory(groupId);
			const mb = totalMb(processes, 'pssKb');
			const anonMb = totalMb(processes, 'anonKb');
			peak.samples.push({ at: Date.now(), mb, anonMb, processes });
			if (mb > peak.mb) Object.assign(peak, { mb, anonMb, processes, atMs: Date.now() - origin });
		} catch {
			// A process that ends between the listing and the read is no longer the app's.
		}
	}, 200);
	return () => (clearInterval(timer), peak);
}

/**
 * The total, with its anonymous part, then each process's proportional and anonymous sizes: "262 MB
 * proportional (anonymous 180; halvix 61/33, WebKitNetworkPr 23/15, WebKitWebProces 178/132)".
 */
export function memoryFigure(processes) {
	const mb = (kb) => Math.round(kb / 1024);
	const parts = processes.map(({ comm, pssKb, anonKb }) => `${comm} ${mb(pssKb)}/${mb(anonKb)}`).join(', ');
	return (
		`${Math.round(totalMb(processes, 'pssKb'))} MB proportional ` +
		`(anonymous ${Math.round(totalMb(processes, 'anonKb'))}; ${parts})`
	);
}
