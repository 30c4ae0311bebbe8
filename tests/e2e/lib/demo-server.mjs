// A stand-in for the demo library's media server, which the page probes at 127.0.0.1:8200: while it answers,
// the demo library counts as reachable and its tracks stay playable and among the search hits. The port is
// fixed, so a file that starts it runs in a network namespace of its own (`runInOwnNetwork`).
import { createServer } from 'node:http';
import { after } from 'node:test';
import { startApp } from './harness.mjs';

/** Answers every request, as a reachable server would. */
export function startDemoServer() {
	const server = createServer((_req, res) => res.end());
	return new Promise((resolve, reject) => {
		server.once('error', reject);
		server.listen(8200, '127.0.0.1', () => resolve(server));
	});
}

export function stopDemoServer(server) {
	server.closeAllConnections();
	return new Promise((resolve) => server.close(resolve));
}

/** The app on the demo library with its server answering; both are stopped after the file's tests. */
export async function startDemoAppWithServer() {
	const server = await startDemoServer();
	const app = await startApp({ args: ['--demo'] });
	after(async () => {
		await app.stop();
		await stopDemoServer(server);
	});
	return app;
}
