// A real media server (MiniDLNA) serving one folder on port 8200 of the loopback it can see: the test's
// own network namespace, or the one named.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Starts the server over `mediaDir`, its database and logs under `dir`; `stop` ends it. */
export function startMiniDlna({ mediaDir, dir, friendlyName, netns }) {
	mkdirSync(join(dir, 'db'), { recursive: true });
	mkdirSync(join(dir, 'log'), { recursive: true });
	const conf = join(dir, 'minidlna.conf');
	writeFileSync(
		conf,
		[
			'port=8200',
			'network_interface=lo',
			`media_dir=A,${mediaDir}`,
			`db_dir=${join(dir, 'db')}`,
			`log_dir=${join(dir, 'log')}`,
			'inotify=no',
			`friendly_name=${friendlyName}`
		].join('\n') + '\n'
	);
	const command = ['minidlnad', '-d', '-f', conf, '-P', join(dir, 'minidlna.pid')];
	const child = netns
		? spawn('ip', ['netns', 'exec', netns, ...command], { stdio: 'ignore' })
		: spawn(command[0], command.slice(1), { stdio: 'ignore' });
	return {
		async stop() {
			if (child.exitCode !== null || child.signalCode !== null) return;
			const ended = new Promise((resolve) => child.once('exit', resolve));
			child.kill();
			await ended;
		}
	};
}
