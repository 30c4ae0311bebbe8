// Runs end-to-end test files a few at a time, each in a network namespace of its own, so that no two
// share a port, a multicast group or an address; every file's report is printed whole once it ends, and
// the run fails when any file failed. Usage: run-files.mjs <files at once> <file>...
import { spawn } from 'node:child_process';
import { inOwnNetwork, ownNetworkEnv } from './netns.mjs';

const [lanes, ...files] = process.argv.slice(2);
const queue = [...files];
const outcomes = [];

function runFile(file) {
	const started = Date.now();
	const [command, ...args] = inOwnNetwork([process.execPath, '--test', '--test-reporter=spec', file]);
	const child = spawn(command, args, { env: ownNetworkEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
	const output = [];
	child.stdout.on('data', (chunk) => output.push(chunk));
	child.stderr.on('data', (chunk) => output.push(chunk));
	return new Promise((resolve) =>
		child.once('close', (code, signal) => {
			const seconds = Math.round((Date.now() - started) / 1000);
			process.stdout.write(`\n▶ ${file} (${seconds} s)\n${Buffer.concat(output).toString('utf8')}`);
			resolve({ file, seconds, passed: code === 0, end: signal ?? code });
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
