// Processor time of processes, read from /proc: what a run cost each side of it, from that run alone.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const ticksPerSecond = 100;

/** The processes of network namespace `netns` (all of them, whoever started them), with their names. */
export function processesIn(netns) {
	const inode = execFileSync('ip', ['netns', 'exec', netns, 'readlink', '/proc/self/ns/net'], {
		encoding: 'utf8'
	}).trim();
	const found = [];
	for (const name of readdirSync('/proc')) {
		if (!/^\d+$/.test(name)) continue;
		try {
			if (readlinkSync(`/proc/${name}/ns/net`) !== inode) continue;
			found.push({ pid: Number(name), comm: readFileSync(`/proc/${name}/comm`, 'utf8').trim() });
		} catch {
			// The process ended while the list was read.
		}
	}
	return found;
}

/**
 * Process `pid`'s parent, the user and system seconds it has used so far and its command name; undefined
 * once it is gone.
 */
export function processStat(pid) {
	try {
		// The command name may hold spaces and brackets: the fields start after its closing bracket.
		const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
		const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
		const comm = text.slice(text.indexOf('(') + 1, text.lastIndexOf(')'));
		const seconds = (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
		return { ppid: Number(fields[1]), seconds, comm };
	} catch {
		return undefined;
	}
}

const processSeconds = (pid) => processStat(pid)?.seconds ?? 0;

/**
 * The user and system seconds process `root` and all its descendants have used so far: in all, and by
 * command name (an app's web engine processes apart from it).
 */
export function familySeconds(root) {
	const stats = [];
	for (const name of readdirSync('/proc')) {
		const stat = /^\d+$/.test(name) && processStat(Number(name));
		if (stat) stats.push({ pid: Number(name), ...stat });
	}
	const family = new Set([root]);
	for (let grown = true; grown;) {
		grown = false;
		for (const { pid, ppid } of stats) {
			if (family.has(ppid) && !family.has(pid)) grown = family.add(pid) !== undefined;
		}
	}
	const byName = {};
	let total = 0;
	for (const { comm, seconds } of stats.filter(({ pid }) => family.has(pid))) {
		byName[comm] = (byName[comm] ?? 0) + seconds;
		total += seconds;
	}
	return { total, byName };
}

/**
 * The processor seconds that `run` cost the processes of `netns`, summed by the group `groupOf` gives
 * each process's name (processes it gives no group are left out), with what `run` answered.
 */
export async function timedByProcess(netns, groupOf, run) {
	const before = new Map(processesIn(netns).map(({ pid }) => [pid, processSeconds(pid)]));
	const answer = await run();
	const seconds = {};
	for (const { pid, comm } of processesIn(netns)) {
		const group = groupOf(comm);
		if (group) seconds[group] = (seconds[group] ?? 0) + processSeconds(pid) - (before.get(pid) ?? 0);
	}
	return { answer, seconds };
}
