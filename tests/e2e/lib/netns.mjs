// Network namespaces for peers that must not reach the machine's own networks (a media server binds every
// address and announces itself by multicast), a way for the test to reach a port inside one, and a count
// of what a server inside one sends.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { connect, createServer } from 'node:net';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { endProcess } from './processes.mjs';
import { waitingFor } from './waits.mjs';

/**
 * Runs the test file at `moduleUrl` again inside a network namespace of its own and exits with its status;
 * inside that namespace it returns at once. Fixed ports that peers insist on (a media server's 8200) are
 * then the file's alone. The namespace has a link with a default route into nowhere: the web view counts
 * as online, and nothing leaves.
 */
export function runInOwnNetwork(moduleUrl) {
	if (process.env.HALVIX_E2E_OWN_NETWORK) return;
	const [command, ...args] = inOwnNetwork([process.execPath, ...process.execArgv, fileURLToPath(moduleUrl)]);
	const inner = spawnSync(command, args, { stdio: 'inherit', env: ownNetworkEnv() });
	process.exit(inner.status ?? 1);
}

/** The command line that runs `argv` in a new network namespace set up as `runInOwnNetwork` describes;
 * run it with `ownNetworkEnv()`, which tells the files inside that they are there already. */
export function inOwnNetwork(argv) {
	return [
		'unshare',
		'--net',
		'sh',
		'-c',
		'ip link set lo up && ip link add halvix0 type veth peer name halvix1 && ' +
			'ip addr add 198.18.0.1/24 dev halvix0 && ip link set halvix0 up && ip link set halvix1 up && ' +
			'ip route add default via 198.18.0.2 && exec "$0" "$@"',
		...argv
	];
}

export const ownNetworkEnv = () => ({ ...process.env, HALVIX_E2E_OWN_NETWORK: '1' });

/** A new namespace with only its loopback up, named for this test process. */
export function createNamespace(prefix) {
	const name = `${prefix}-${process.pid}`;
	execFileSync('ip', ['netns', 'add', name]);
	execFileSync('ip', ['-n', name, 'link', 'set', 'lo', 'up']);
	return name;
}

export function removeNamespace(name) {
	try {
		execFileSync('ip', ['netns', 'del', name], { stdio: 'ignore' });
	} catch {
		// already gone
	}
}

// Inside the namespace: joins each connection on a Unix socket (which the filesystem shares across
// namespaces) to the port on the namespace's own loopback.
const RELAY = `
const net = require('node:net');
const [path, port] = process.argv.slice(1);
net.createServer((outer) => {
	const inner = net.connect(Number(port), '127.0.0.1');
	outer.pipe(inner).pipe(outer);
	outer.on('error', () => inner.destroy());
	inner.on('error', () => outer.destroy());
}).listen(path, () => console.log('ready'));
`;

/** A port on the test's loopback that reaches `port` inside the namespace; `close` ends both relays. */
export async function forwardIntoNamespace(name, port, dir) {
	const socketPath = join(dir, `relay-${port}.sock`);
	const relay = spawn(
		'ip',
		['netns', 'exec', name, process.execPath, '-e', RELAY, socketPath, String(port)],
		{
			stdio: ['ignore', 'pipe', 'inherit']
		}
	);
	await waitingFor(
		`the relay into ${name} to listen`,
		new Promise((resolve, reject) => {
			relay.stdout.once('data', resolve);
			relay.once('exit', (code) => reject(new Error(`namespace relay ended with ${code}`)));
			relay.once('error', reject);
		})
	);
	// Closing the server waits for its connections, which a client may keep open for as long as it likes.
	const connections = new Set();
	const server = createServer((outer) => {
		connections.add(outer);
		outer.once('close', () => connections.delete(outer));
		const inner = connect(socketPath);
		outer.pipe(inner).pipe(outer);
		outer.on('error', () => inner.destroy());
		inner.on('error', () => outer.destroy());
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	return {
		port: server.address().port,
		close: async () => {
			const closed = new Promise((resolve) => server.close(resolve));
			for (const connection of connections) connection.destroy();
			await waitingFor(`the relay into ${name} to close`, closed);
			await endProcess(relay, { what: `the relay into ${name}` });
		}
	};
}

/** A veth pair inside the namespace whose first end holds `address` (such as 192.168.77.2/24) and the
 * default route: a LAN for code that looks for one (a LAN address, a network that is up), reaching
 * nothing outside the namespace. */
export function addPrivateLink(name, address) {
	const ip = (...args) => execFileSync('ip', ['-n', name, ...args]);
	ip('link', 'add', 'hx0', 'type', 'veth', 'peer', 'name', 'hx1');
	ip('addr', 'add', address, 'dev', 'hx0');
	ip('link', 'set', 'hx0', 'up');
	ip('link', 'set', 'hx1', 'up');
	ip('route', 'add', 'default', 'dev', 'hx0');
}

/**
 * Counts from now on the bytes (their headers included) that leave `port` on the namespace's loopback: what
 * a server listening there sends. `sent()` reads the count so far.
 */
export function countBytesSentFrom(name, port) {
	const tc = (...args) =>
		execFileSync('ip', ['netns', 'exec', name, 'tc', ...args], { encoding: 'utf8', stdio: 'pipe' });
	tc('qdisc', 'add', 'dev', 'lo', 'root', 'handle', '1:', 'htb', 'default', '10', 'r2q', '100000');
	for (const classid of ['1:10', '1:20'])
		tc('class', 'add', 'dev', 'lo', 'parent', '1:', 'classid', classid, 'htb', 'rate', '10gbit');
	tc(
		...['filter', 'add', 'dev', 'lo', 'protocol', 'ip', 'parent', '1:', 'prio', '1', 'u32'],
		...['match', 'ip', 'sport', String(port), '0xffff', 'flowid', '1:20']
	);
	return {
		sent() {
			const counted = /class htb 1:20 [^\n]*\n\s*Sent (\d+) bytes/.exec(
				tc('-s', 'class', 'show', 'dev', 'lo')
			);
			if (!counted) throw new Error(`no count of the bytes sent from port ${port} in ${name}`);
			return Number(counted[1]);
		}
	};
}
