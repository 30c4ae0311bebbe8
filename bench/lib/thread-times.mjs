// The CPU time of a process's threads, read from the kernel's records, for benchmarks that print where a
// run's CPU went.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

/** The CPU seconds so far of each thread of `pid`, by the thread's name (the main thread as "main"). */
export function threadTimes(pid) {
	const times = new Map();
	for (const tid of readdirSync(`/proc/${pid}/task`)) {
		try {
			const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
			const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
			const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
			const name = tid === String(pid) ? 'main' : comm.replace(/[-:]?\d+$/, '');
			const seconds = (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
			times.set(name, (times.get(name) ?? 0) + seconds);
		} catch {
			// the thread ended meanwhile
		}
	}
	return times;
}
