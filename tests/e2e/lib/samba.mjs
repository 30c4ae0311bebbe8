// A real Samba server inside a network namespace of the test's own: smbd on the namespace's loopback, a
// temporary configuration, one share that only its one user may read (and, when asked, more of them, and one
// that a guest reads with no login). Started in a session of its own
// (smbd signals its whole process group when it stops) and stopped by pid, samba-dcerpcd too.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { waitFor } from './harness.mjs';
import { endProcess, hasEnded } from './processes.mjs';

export const SAMBA_USER = 'halvixsmb';

/** A port nobody listens on inside the namespace, as its own kernel hands it out. */
function freePortIn(netns) {
	const probe =
		"const s = require('node:net').createServer().listen(0, '127.0.0.1', () => { console.log(s.address().port); s.close(); });";
	return Number(
		execFileSync('ip', ['netns', 'exec', netns, process.execPath, '-e', probe]).toString().trim()
	);
}

const portOpenIn = (netns, port) => {
	const knock = `require('node:net').connect(${port}, '127.0.0.1').on('connect', () => process.exit(0)).on('error', () => process.exit(1));`;
	try {
		execFileSync('ip', ['netns', 'exec', netns, process.execPath, '-e', knock], { stdio: 'ignore' });
		return true;
	} catch {
		return false;
	}
};

/**
 * Starts smbd in `netns` serving `shareDir` as `shareName` to SAMBA_USER with `password` (and each of
 * `moreShares`, { name, dir }, the same way), and `guestDir` as `guestShare` to anyone when given. Resolves
 * with { port, stop, freeze, thaw }.
 */
export async function startSamba({
	netns,
	root,
	shareName,
	shareDir,
	password,
	moreShares = [],
	guestShare,
	guestDir
}) {
	const userShares = [{ name: shareName, dir: shareDir }, ...moreShares];
	const dirs = ['priv', 'lock', 'state', 'cache', 'pid', 'ncalrpc', 'binddns', 'log'];
	for (const dir of dirs) mkdirSync(join(root, dir), { recursive: true });
	const port = freePortIn(netns);
	const config = join(root, 'smb.conf');
	writeFileSync(
		config,
		[
			'[global]',
			`smb ports = ${port}`,
			'interfaces = lo',
			'bind interfaces only = yes',
			'disable netbios = yes',
			`lock directory = ${join(root, 'lock')}`,
			`state directory = ${join(root, 'state')}`,
			`cache directory = ${join(root, 'cache')}`,
			`pid directory = ${join(root, 'pid')}`,
			`ncalrpc dir = ${join(root, 'ncalrpc')}`,
			`binddns dir = ${join(root, 'binddns')}`,
			`private dir = ${join(root, 'priv')}`,
			`log file = ${join(root, 'log')}/%m.log`,
			`passdb backend = tdbsam:${join(root, 'priv', 'passdb.tdb')}`,
			'server min protocol = SMB2_02',
			'map to guest = Bad User',
			'load printers = no',
			'printing = bsd',
			'printcap name = /dev/null',
			'disable spoolss = yes',
			...userShares.flatMap(({ name, dir }) => [
				`[${name}]`,
				`path = ${dir}`,
				`valid users = ${SAMBA_USER}`,
				'read only = yes'
			]),
			...(guestShare ? [`[${guestShare}]`, `path = ${guestDir}`, 'guest ok = yes', 'read only = yes'] : []),
			''
		].join('\n')
	);
	execFileSync(
		'sh',
		['-c', `id ${SAMBA_USER} >/dev/null 2>&1 || useradd -M ${SAMBA_USER} 2>/dev/null || id ${SAMBA_USER}`],
		{
			stdio: 'ignore'
		}
	);
	execFileSync('smbpasswd', ['-c', config, '-a', '-s', SAMBA_USER], { input: `${password}\n${password}\n` });
	// The server's user reads the shares (and passes through the folders above them); the server's own
	// state stays private.
	const shareDirs = [...userShares.map(({ dir }) => dir), ...(guestShare ? [guestDir] : [])];
	for (const shared of shareDirs)
		for (let dir = dirname(shared); dir !== '/' && dir !== tmpdir(); dir = dirname(dir))
			chmodSync(dir, 0o711);
	chmodSync(root, 0o711);
	for (const dir of shareDirs) execFileSync('chmod', ['-R', 'a+rX', dir]);

	const smbd = spawn(
		'ip',
		['netns', 'exec', netns, 'smbd', '-F', '--no-process-group', '-s', config, '--debug-stdout'],
		{ detached: true, stdio: ['ignore', 'ignore', 'ignore'] }
	);
	await waitFor(() => portOpenIn(netns, port), { timeout: 20000, interval: 100, what: 'smbd to listen' });

	// smbd and the children that serve each connection share the process group it was started in: a
	// stopped group keeps every connection open and answers nothing until it is continued.
	const signalGroup = (signal) => process.kill(-smbd.pid, signal);

	async function stop() {
		if (!hasEnded(smbd)) {
			signalGroup('SIGCONT');
			await endProcess(smbd, { what: 'smbd' });
		}
		const pidFile = join(root, 'pid', 'samba-dcerpcd.pid');
		if (existsSync(pidFile)) {
			const pid = Number(readFileSync(pidFile, 'utf8').trim());
			try {
				if (pid > 0) process.kill(pid, 'SIGTERM');
			} catch {
				// already gone
			}
		}
		rmSync(root, { recursive: true, force: true });
	}
	return { port, stop, freeze: () => signalGroup('SIGSTOP'), thaw: () => signalGroup('SIGCONT') };
}
