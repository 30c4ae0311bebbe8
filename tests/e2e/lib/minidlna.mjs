// A real media server (MiniDLNA) serving one folder on port 8200 of the loopback it can see: the test's
// own network namespace, or the one named; or the server and the app together in a namespace of their own.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { createNamespace, removeNamespace } from './netns.mjs';
import { endProcess } from './processes.mjs';
import { waitingFor } from './waits.mjs';

/**
 * Starts the server over `mediaDir`, its database and logs under `dir`, on `networkInterface`; with
 * `rebuild`, it builds its database anew (`minidlnad -R`), numbering its containers and items afresh in the
 * order its scan meets them. `ready` resolves once it has read the folder, `stop` ends it.
 */
export function startMiniDlna({
	mediaDir,
	dir,
	friendlyName,
	netns,
	networkInterface = 'lo',
	rebuild = false
}) {
	mkdirSync(join(dir, 'db'), { recursive: true });
	mkdirSync(join(dir, 'log'), { recursive: true });
	const conf = join(dir, 'minidlna.conf');
	writeFileSync(
		conf,
		[
			'port=8200',
			`network_interface=${networkInterface}`,
			`media_dir=A,${mediaDir}`,
			`db_dir=${join(dir, 'db')}`,
			`log_dir=${join(dir, 'log')}`,
			'inotify=no',
			`friendly_name=${friendlyName}`
		].join('\n') + '\n'
	);
	const command = [
		'minidlnad',
		'-d',
		'-f',
		conf,
		'-P',
		join(dir, 'minidlna.pid'),
		...(rebuild ? ['-R'] : [])
	];
	const stdio = ['ignore', 'pipe', 'ignore'];
	const child = netns
		? spawn('ip', ['netns', 'exec', netns, ...command], { stdio })
		: spawn(command[0], command.slice(1), { stdio });
	let output = '';
	const ready = waitingFor(
		`MiniDLNA to read ${mediaDir}`,
		new Promise((resolve, reject) => {
			child.stdout.on('data', (chunk) => {
				output += chunk;
				if (/Scanning .* finished/.test(output)) resolve(undefined);
			});
			child.once('exit', (code, signal) =>
				reject(new Error(`MiniDLNA ended with ${code ?? signal}: ${output.slice(-2000)}`))
			);
			child.once('error', reject);
		})
	);
	// A caller that never waits for it must not see an unhandled failure when the server is stopped.
	ready.catch(() => {});
	return {
		ready,
		stop() {
			return endProcess(child, { what: 'MiniDLNA' });
		}
	};
}

/**
 * The server over `mediaDir` and the app beside it, in a new network namespace named for `prefix`, once the
 * app's test hooks are in and the server has read the folder; `stop` ends both and removes the namespace.
 */
export async function startServerWithApp({ prefix, mediaDir, dir, friendlyName }) {
	const netns = createNamespace(prefix);
	const server = startMiniDlna({ mediaDir, dir, friendlyName, netns });
	let app;
	const stop = async () => {
		await app?.stop();
		await server.stop();
		removeNamespace(netns);
	};
	try {
		app = await startApp({ netns });
		await app.waitForHooks();
		await server.ready;
	} catch (error) {
		await stop();
		throw error;
	}
	return { app, stop };
}
