// The relay into a network namespace closes although a client keeps its connection open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createNamespace, forwardIntoNamespace, removeNamespace } from './netns.mjs';
import { endProcess } from './processes.mjs';

// A server that takes connections and never answers nor closes one, as a driver that is gone mid-request.
const SILENT = `require('node:net').createServer(() => {}).listen(4321, '127.0.0.1', () => console.log('ready'));`;

test('closing the relay ends the connections its clients keep', { timeout: 30_000 }, async () => {
	const netns = createNamespace('halvix-relay-test');
	const dir = mkdtempSync(join(tmpdir(), 'halvix-relay-test-'));
	const server = spawn('ip', ['netns', 'exec', netns, process.execPath, '-e', SILENT], {
		stdio: ['ignore', 'pipe', 'inherit']
	});
	try {
		await once(server.stdout, 'data');
		const forward = await forwardIntoNamespace(netns, 4321, dir);
		const client = connect(forward.port, '127.0.0.1');
		client.on('error', () => {});
		await once(client, 'connect');
		client.write('DELETE /session/1 HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n');
		const clientClosed = new Promise((resolve) => client.once('close', resolve));
		await forward.close();
		await clientClosed;
		assert.equal(client.bytesRead, 0);
	} finally {
		await endProcess(server);
		removeNamespace(netns);
		rmSync(dir, { recursive: true, force: true });
	}
});
