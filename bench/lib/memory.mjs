// Resident memory of the app's processes (its own and the engine's web processes), found by the process
// group the harness starts them in, for benchmarks that print what a run cost.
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
