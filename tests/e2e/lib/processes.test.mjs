// The harness's waits for its child processes' ends, and its reading of the processes left in a group.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { ended, endProcess, livingInGroup, descendantsOf } from './processes.mjs';

const exit = (child) => new Promise((resolve) => child.once('exit', resolve));
const stateOf = (pid) => readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0];

// A bound on each test: a wait for an end that never comes fails the test instead of holding the run.
const bounded = { timeout: 20_000 };

test('a wait for an end resolves however and whenever the process ended', bounded, async () => {
	const cases = [
		{ how: 'killed by a signal before the wait', start: ['sleep', ['30']], before: (c) => c.kill() },
		{ how: 'exited with a code before the wait', start: ['sh', ['-c', 'exit 3']], before: () => {} },
		{ how: 'killed during the wait', start: ['sleep', ['30']], during: (c) => c.kill() },
		{ how: 'never started', start: ['halvix-no-such-command', []] }
	];
	for (const { how, start, before, during } of cases) {
		const child = spawn(...start);
		child.on('error', () => {});
		if (before) {
			before(child);
			await exit(child);
		}
		const end = ended(child, how);
		during?.(child);
		await end;
		assert.ok(child.exitCode !== null || child.signalCode !== null, how);
	}
});

test('ending a process that ignores the polite signal kills it', bounded, async () => {
	const child = spawn('sh', ['-c', 'trap "" TERM; echo ready; while :; do sleep 1; done']);
	await new Promise((resolve) => child.stdout.once('data', resolve));
	await endProcess(child, { what: 'a stubborn shell', graceMs: 500 });
	assert.equal(child.signalCode, 'SIGKILL');
});

test('a process group holding only a zombie counts as ended', bounded, async () => {
	// The zombie's parent lives on and never reaps it: the kernel still signals the zombie's group.
	const parent = spawn('sh', ['-c', 'setsid sh -c "exit 0" & echo $!; exec sleep 30']);
	const zombie = Number(await new Promise((resolve) => parent.stdout.once('data', resolve)));
	try {
		while (stateOf(zombie) !== 'Z') await new Promise((resolve) => setTimeout(resolve, 20));
		assert.doesNotThrow(() => process.kill(-zombie, 0), 'the group still takes a signal');
		assert.deepEqual(livingInGroup(zombie), []);
		assert.deepEqual(
			descendantsOf(process.pid).map(({ pid }) => pid),
			[parent.pid, zombie]
		);
	} finally {
		await endProcess(parent);
	}
});
