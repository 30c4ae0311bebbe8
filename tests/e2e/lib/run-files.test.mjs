// The runner's bound on a file: a file that waits for ever is ended, naming what it waited for and the
// processes it had running, and the run fails; a file that ends while a process it left holds its
// output is reported as soon as it ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { processTable } from './processes.mjs';

const runner = fileURLToPath(new URL('./run-files.mjs', import.meta.url));
const fixture = (name) => fileURLToPath(new URL(`./fixtures/${name}`, import.meta.url));

function run(file, env) {
	const child = spawn(process.execPath, [runner, '1', file], { env: { ...process.env, ...env } });
	let output = '';
	child.stdout.on('data', (chunk) => (output += chunk));
	child.stderr.on('data', (chunk) => (output += chunk));
	return new Promise((resolve) => child.once('close', (code) => resolve({ code, output })));
}

const running = (command) => processTable().filter((p) => p.command === command);

test(
	'a file past its bound is ended with what it waited for and what it ran',
	{ timeout: 60_000 },
	async () => {
		const file = fixture('hangs.mjs');
		const { code, output } = await run(file, { HALVIX_E2E_FILE_BOUND: '3', SLEEP_FOR: '987' });
		assert.equal(code, 1);
		assert.match(output, new RegExp(`▶ ${file}`));
		assert.match(output, /still running at its bound of 3 s: ended/);
		assert.match(output, /still waiting for:\n {2}an answer that never comes \(for \d+ s\)/);
		assert.match(output, /its processes then:\n {2}\d+ sleep 987/);
		assert.match(output, /ended at its bound/);
		assert.deepEqual(running('sleep 987'), []);
	}
);

test(
	'a file that ended is reported while a process it left holds its output',
	{ timeout: 60_000 },
	async () => {
		try {
			const { code, output } = await run(fixture('leaves-output-open.mjs'), { SLEEP_FOR: '986' });
			assert.equal(code, 0);
			assert.match(output, /its output stayed open after it ended/);
			assert.match(output, /1 of 1 files passed/);
		} finally {
			for (const { pid } of running('sleep 986')) process.kill(pid);
		}
	}
);
