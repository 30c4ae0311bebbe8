// Runs end-to-end test files a few at a time, each in a network namespace of its own, so that no two
// share a port, a multicast group or an address; every file's report is printed whole once it ends, and
// the run fails when any file failed. A file still running at its bound (HALVIX_E2E_FILE_BOUND seconds)
// is ended, and its report says what it was waiting for and which processes it had left running.
// Usage: run-files.mjs <files at once> <file>...
import { execFileSync, spawn } from 'node:child_process';
import { inOwnNetwork, ownNetworkEnv } from './netns.mjs';
import { descendantsOf } from './processes.mjs';

// The slowest file took 83 s in runs pinned to two cores of a loaded machine (load 13 to 33), two or three
// files at a time: a file past four times that is waiting for something that will not come.
const BOUND_SECONDS = Number(process.env.HALVIX_E2E_FILE_BOUND) || 360;
// How long a file held at its bound is given to print its pending waits before it is killed.
const REPORT_GRACE_MS = 3000;
// How long a file's output may stay open after its process ended, held by processes it left behind.
const OUTPUT_GRACE_MS = 5000;

const [lanes, ...files] = process.argv.slice(2);
const queue = [...files];
const outcomes = [];
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every wait of the file's own harness is named; the file prints those pending on SIGUSR2.
const waitsModule = new URL('./waits.mjs', import.meta.url).href;

/** Ends a file that outran its bound, and what it started; what it was doing goes into its report. */
async function endOverrun(child, note) {
	note(`\n✖ still running at its bound of ${BOUND_SECONDS} s: ended\n`);
	try {
		process.kill(child.pid, 'SIGUSR2');
	} catch {
		// ended in the meantime
	}
	await delay(REPORT_GRACE_MS);
	const left = descendantsOf(child.pid);
	note(
		left.length === 0
			? 'it had no processes of its own running\n'
			: `its processes then:\n${left.map(({ pid, command }) => `  ${pid} ${command}\n`).join('')}`
	);
	for (const { pid } of [child, ...left]) {
		try {
			process.kill(pid, 'SIGKILL');
		} catch {
			// ended in the meantime
		}
	}
	// The namespaces a file creates are named after its process (netns.mjs createNamespace).
	const namespaces = execFileSync('ip', ['netns', 'list'], { encoding: 'utf8' })
		.split('\n')
		.map((line) => line.split(' ')[0])
		.filter((name) => name.endsWith(`-${child.pid}`));
	for (const name of namespaces) execFileSync('ip', ['netns', 'del', name], { stdio: 'ignore' });
}

function runFile(file) {
	const started = Date.now();
	const [command, ...args] = inOwnNetwork([
		process.execPath,
		'--import',
		waitsModule,
		'--test-reporter=spec',
		file
	]);
	const child = spawn(command, args, { env: ownNetworkEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
	const output = [];
	const note = (text) => output.push(Buffer.from(text));
	child.stdout.on('data', (chunk) => output.push(chunk));
	child.stderr.on('data', (chunk) => output.push(chunk));
	let overran = false;
	const bound = setTimeout(() => {
		overran = true;
		endOverrun(child, note);
	}, BOUND_SECONDS * 1000);
	const outputClosed = Promise.all(
		[child.stdout, child.stderr].map((stream) => new Promise((resolve) => stream.once('close', resolve)))
	);
	return new Promise((resolve) =>
		child.once('exit', async (code, signal) => {
			clearTimeout(bound);
			const closed = await Promise.race([outputClosed.then(() => true), delay(OUTPUT_GRACE_MS)]);
			if (!closed) {
				note('\n✖ its output stayed open after it ended, held by processes it left running\n');
				child.stdout.destroy();
				child.stderr.destroy();
			}
			const seconds = Math.round((Date.now() - started) / 1000);
			process.stdout.write(`\n▶ ${file} (${seconds} s)\n${Buffer.concat(output).toString('utf8')}`);
			const end = overran ? 'at its bound' : (signal ?? code);
			resolve({ file, seconds, passed: code === 0 && !overran, end });
		})
	);
}

async function lane() {
	for (let file = queue.shift(); file !== undefined; file = queue.shift()) outcomes.push(await runFile(file));
}

await Promise.all(Array.from({ length: Math.max(1, Number(lanes) || 1) }, lane));
const failed = outcomes.filter(({ passed }) => !passed);
console.log(`\n${outcomes.length - failed.length} of ${outcomes.length} files passed`);
for (const { file, seconds, end } of outcomes)
	console.log(`  ${file}: ${seconds} s${end === 0 ? '' : `, ended ${end}`}`);
process.exit(failed.length === 0 ? 0 : 1);
