// The ends of the test's own child processes, and the processes a test left running, read from /proc. A
// wait for an 'exit' that came already is one a file hangs in for good: a process ended by a signal has
// no exit code, and one that never started has no 'exit' at all.
import { readdirSync, readFileSync } from 'node:fs';
import { waitingFor } from './waits.mjs';

export const hasEnded = (child) => child.exitCode !== null || child.signalCode !== null;

/** Resolves once `child` has ended, at once when it has; named `what` among the pending waits. */
export function ended(child, what = child.spawnfile) {
	if (hasEnded(child)) return Promise.resolve();
	return waitingFor(
		`the end of ${what} (pid ${child.pid})`,
		new Promise((resolve) => {
			child.once('exit', resolve);
			// A command that could not be started; other errors (a failed kill) leave it running.
			child.once('error', () => child.pid === undefined && resolve());
		})
	);
}

/** Ends `child` with `signal`, then with SIGKILL if it is still there `graceMs` later. */
export async function endProcess(child, { what, signal = 'SIGTERM', graceMs = 10_000 } = {}) {
	const end = ended(child, what);
	if (hasEnded(child)) return;
	child.kill(signal);
	let timer;
	const late = new Promise((resolve) => (timer = setTimeout(() => resolve(true), graceMs)));
	if (await Promise.race([end.then(() => false), late])) child.kill('SIGKILL');
	clearTimeout(timer);
	await end;
}

/** Every process now: pid, parent, process group, state and command line. */
export function processTable() {
	const table = [];
	for (const name of readdirSync('/proc')) {
		if (!/^\d+$/.test(name)) continue;
		try {
			const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
			// The command's name, in parentheses, may hold spaces and parentheses itself.
			const [state, ppid, pgid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
			const command = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').join(' ').trim();
			table.push({ pid: Number(name), ppid: Number(ppid), pgid: Number(pgid), state, command });
		} catch {
			// ended while the table was read
		}
	}
	return table;
}

/** The live (not zombie) processes of process group `pgid`. */
export function livingInGroup(pgid, table = processTable()) {
	return table.filter((p) => p.pgid === pgid && p.state !== 'Z');
}

/** The processes descended from `pid`, however far down, each after its parent. */
export function descendantsOf(pid, table = processTable()) {
	const found = [];
	for (let parents = [pid]; parents.length > 0;) {
		const children = table.filter((p) => parents.includes(p.ppid));
		found.push(...children);
		parents = children.map((p) => p.pid);
	}
	return found;
}
