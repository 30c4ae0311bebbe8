// A server in one network namespace reached on the same port of another namespace's loopback, through a
// relay that counts what crosses it: the connections opened to the server and the bytes the server sent.
// The server sees each connection arrive on its own loopback, so the addresses it hands out in its answers
// (a media server's item URLs) lead back through the relay.
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

// On the client's side: each connection to the port is joined to the Unix socket, which the filesystem
// shares across namespaces.
const ENTRY = `
const net = require('node:net');
const [socketPath, port] = process.argv.slice(1);
net.createServer((outer) => {
	const inner = net.connect(socketPath);
	outer.pipe(inner).pipe(outer);
	outer.on('error', () => inner.destroy());
	inner.on('error', () => outer.destroy());
}).listen(Number(port), '127.0.0.1', () => console.log('ready'));
`;

// On the server's side: each connection from the Unix socket is joined to the server's port and counted;
// a line on standard input asks for the counts so far.
const EXIT = `
const net = require('node:net');
const [socketPath, port] = process.argv.slice(1);
const counts = { connections: 0, bytesFromServer: 0, bytesToServer: 0, requests: {} };
// An HTTP server's requests by kind, told from the start of what the client sends: a SOAP action by its
// name, any other request by its method, with " range" where it asks for one.
function countRequest(chunk) {
	const text = chunk.toString('latin1', 0, Math.min(chunk.length, 4096));
	const method = /^([A-Z]+) \\S+ HTTP\\//.exec(text);
	if (!method) return;
	const action = /\\r\\nSOAPACTION: *"[^#"]*#(\\w+)"/i.exec(text);
	const kind = action ? action[1] : method[1] + (/\\r\\nRange:/i.test(text) ? ' range' : '');
	counts.requests[kind] = (counts.requests[kind] ?? 0) + 1;
}
net.createServer((outer) => {
	counts.connections += 1;
	const inner = net.connect(Number(port), '127.0.0.1');
	outer.on('data', (chunk) => {
		counts.bytesToServer += chunk.length;
		countRequest(chunk);
	});
	inner.on('data', (chunk) => (counts.bytesFromServer += chunk.length));
	outer.pipe(inner).pipe(outer);
	outer.on('error', () => inner.destroy());
	inner.on('error', () => outer.destroy());
}).listen(socketPath, () => console.log('ready'));
process.stdin.on('data', () => console.log(JSON.stringify(counts)));
`;

function startInNamespace(netns, script, args) {
	const child = spawn('ip', ['netns', 'exec', netns, process.execPath, '-e', script, ...args], {
		stdio: ['pipe', 'pipe', 'inherit']
	});
	const lines = createInterface({ input: child.stdout });
	const next = () =>
		new Promise((resolve, reject) => {
			const failed = (code) => reject(new Error(`relay ended with ${code}`));
			child.once('exit', failed);
			lines.once('line', (line) => {
				child.off('exit', failed);
				resolve(line);
			});
		});
	return { child, next };
}

async function stopChild(child) {
	if (child.exitCode !== null || child.signalCode !== null) return;
	const ended = new Promise((resolve) => child.once('exit', resolve));
	child.kill();
	await ended;
}

/**
 * Relays `port` of `clientNetns`'s loopback to `port` of `serverNetns`'s, its Unix socket under `dir`.
 * `counts()` resolves with { connections, bytesFromServer, bytesToServer, requests } so far, `requests` the
 * HTTP requests by kind ("GET", "GET range", "Browse"); `close` ends it.
 */
export async function startCountingRelay({ clientNetns, serverNetns, port, dir }) {
	const socketPath = join(dir, `counting-relay-${port}.sock`);
	const exit = startInNamespace(serverNetns, EXIT, [socketPath, String(port)]);
	await exit.next();
	const entry = startInNamespace(clientNetns, ENTRY, [socketPath, String(port)]);
	await entry.next();
	return {
		async counts() {
			const answer = exit.next();
			exit.child.stdin.write('\n');
			return JSON.parse(await answer);
		},
		async close() {
			await stopChild(entry.child);
			await stopChild(exit.child);
		}
	};
}

/** The TCP connections that sockets inside `netns` have accepted since it was made. */
export function acceptedConnections(netns) {
	const snmp = execFileSync('ip', ['netns', 'exec', netns, 'cat', '/proc/net/snmp'], { encoding: 'utf8' });
	const [names, values] = snmp
		.split('\n')
		.filter((line) => line.startsWith('Tcp:'))
		.map((line) => line.trim().split(/\s+/));
	return Number(values[names.indexOf('PassiveOpens')]);
}
