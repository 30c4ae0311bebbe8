// Times a full database update of Debian's mpd over a music folder, from an empty database, on a
// loopback port chosen free: `mpc update --wait` against a daemon of our own, stopped afterwards.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../../tests/e2e/lib/harness.mjs';

function freePort() {
	return new Promise((resolve, reject) => {
		const server = createServer();
		server.on('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => resolve(port));
		});
	});
}

export async function timeMpdUpdate(musicFolder) {
	const dir = mkdtempSync(join(tmpdir(), 'halvix-bench-mpd-'));
	// The daemon starts on an empty folder, so its start-up scan finds nothing; the library joins it
	// through a link just before the timed update.
	const music = join(dir, 'music');
	mkdirSync(music);
	const port = await freePort();
	const conf = join(dir, 'mpd.conf');
	writeFileSync(
		conf,
		[
			`music_directory "${music}"`,
			`db_file "${join(dir, 'database')}"`,
			`log_file "${join(dir, 'log')}"`,
			`pid_file "${join(dir, 'pid')}"`,
			`state_file "${join(dir, 'state')}"`,
			'bind_to_address "127.0.0.1"',
			`port "${port}"`,
			'zeroconf_enabled "no"',
			'auto_update "no"',
			'audio_output {\n\ttype "null"\n\tname "none"\n}',
			''
		].join('\n')
	);
	const daemon = spawn('mpd', ['--no-daemon', conf], { stdio: 'ignore' });
	const mpc = (...args) =>
		execFileSync('mpc', ['-h', '127.0.0.1', '-p', String(port), ...args], {
			encoding: 'utf8',
			stdio: ['ignore', 'pipe', 'ignore']
		});
	try {
		await waitFor(() => !mpc('status').includes('Updating DB'), { what: 'mpd', timeout: 30000 });
		symlinkSync(musicFolder, join(music, 'library'));
		const start = performance.now();
		mpc('update', '--wait');
		const ms = performance.now() - start;
		const songs = Number(/Songs:\s+(\d+)/.exec(mpc('stats'))?.[1] ?? 0);
		return { ms, songs };
	} finally {
		daemon.kill('SIGTERM');
		await new Promise((resolve) => (daemon.exitCode !== null ? resolve() : daemon.once('exit', resolve)));
		rmSync(dir, { recursive: true, force: true });
	}
}
