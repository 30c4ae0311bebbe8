// HTTP/2 stream floods against the running app's LAN servers (cleartext, prior knowledge), with a
// real smbd behind the SMB proxy, all in a network namespace of their own. Four rounds of 50
// connections, each sending its 100 streams at once before it reads the server's SETTINGS: PUT
// /album with 2 MiB bodies to the export server; PUTs of 2 MiB to a proxied share file; then, with
// the client's flow-control window at 0 so that nothing of an answer can be sent, open-ended range
// reads of a 64 MiB share file (noise named as a track) through the proxy, and GET /download/db of
// the export server. Then, on a freshly started app for comparison, one 2 MiB PUT /album on each of
// 50 HTTP/1.1 connections. Meanwhile another client reads 64 KiB ranges of the share file through
// the proxy over HTTP/1.1, four times a second. Prints per round the resident memory of the app's
// process and of its SMB helper before, at the peak and after, how the server took the streams
// (answered by status, refused, reset, unanswered), and the other client's answer times; no pass
// or fail. Run under tests/e2e/with-display.sh, as root.
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { residentMiB } from '../lib/memory.mjs';
import { addPrivateLink, createNamespace, removeNamespace } from '../../tests/e2e/lib/netns.mjs';
import { startSamba } from '../../tests/e2e/lib/samba.mjs';
import { proxyOfShare } from '../lib/smb-proxy.mjs';
import { openConnection, tally } from './raw-h2.mjs';

// The bench's own client must reach the servers on the namespace's loopback: it runs again inside.
const netns = process.env.HALVIX_BENCH_NETNS;
if (!netns) {
	const name = createNamespace('halvix-bench-h2');
	let status = 1;
	try {
		addPrivateLink(name, '192.168.77.2/24');
		status =
			spawnSync('ip', ['netns', 'exec', name, process.execPath, fileURLToPath(import.meta.url)], {
				stdio: 'inherit',
				env: { ...process.env, HALVIX_BENCH_NETNS: name }
			}).status ?? 1;
	} finally {
		removeNamespace(name);
	}
	process.exit(status);
}

const connections = 50;
const streamsEach = 100;
const bodySize = 2 * 1024 * 1024;
const fileSize = 64 * 1024 * 1024;
const password = 'bench-h2-streams';
const roundLimitMs = 120000;

const root = mkdtempSync(join(tmpdir(), 'halvix-bench-h2-'));
const share = join(root, 'share');
mkdirSync(share);
writeFileSync(join(share, 'large.flac'), randomBytes(fileSize));

// An album record padded with members to exactly the body size, as a peer with no login may send.
const albumBody = (() => {
	const members = [];
	let size = '{"albumId":"bench"}'.length;
	for (let i = 0; size + `,"m${i}":0`.length < bodySize; i++) {
		members.push(`,"m${i}":0`);
		size += `,"m${i}":0`.length;
	}
	return Buffer.from(`{"albumId":"bench"${members.join('')}${' '.repeat(bodySize - size)}}`);
})();
const plainBody = Buffer.alloc(bodySize, 'x');

let samba;
let app;
// Starts the app, runs the rounds that `rounds` makes of its servers, and stops it: each session's
// memory starts from a fresh process, not from what an earlier round left in its allocator.
async function session(rounds) {
	app = await startApp({ netns, args: ['--demo'] });
	await app.waitForHooks();
	await waitFor(() => /SYNC SERVER \| Started successfully/.test(app.log()), { what: 'the export server' });
	const proxyUrl = await proxyOfShare(app, samba, password);
	const proxyPort = Number(app.env.SMB_PROXY_PORT);
	const exportPort = Number(app.env.EXPORT_SERVER_PORT);
	const filePath = `${new URL(proxyUrl).pathname}/smb/bench/large.flac`;

	const rangeRead = () =>
		new Promise((resolve) => {
			const from = Math.floor(Math.random() * (fileSize - 65536));
			const start = performance.now();
			const done = (status, bytes) => resolve({ status, bytes, ms: performance.now() - start });
			const sent = request(
				{
					host: '127.0.0.1',
					port: proxyPort,
					path: filePath,
					agent: false,
					headers: { range: `bytes=${from}-${from + 65535}` }
				},
				(response) => {
					let bytes = 0;
					response.on('data', (chunk) => (bytes += chunk.length));
					response.on('end', () => done(response.statusCode, bytes));
					response.on('error', () => done('cut', bytes));
				}
			);
			sent.on('error', (error) => done(error.code ?? 'error', 0));
			sent.end();
		});
	// The first read connects the library's SMB client; the rounds find it connected.
	const warm = await rangeRead();
	if (warm.status !== 206) throw new Error(`warm-up range read: ${JSON.stringify(warm)}`);

	const appPid = app.pid();
	const helpers = () =>
		readdirSync('/proc')
			.filter((pid) => /^\d+$/.test(pid))
			.filter((pid) => {
				try {
					const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
					return (
						stat.includes('(halvix-smb-help') && Number(stat.split(') ')[1].split(' ')[2]) === app.child.pid
					);
				} catch {
					return false;
				}
			});
	const memory = () => ({
		app: residentMiB(appPid),
		helper: helpers().reduce((sum, pid) => sum + residentMiB(pid), 0)
	});

	// One body on each connection, as HTTP/1.1 takes them: what the same connections may hold there.
	const http1Puts = () =>
		Array.from(
			{ length: connections },
			() =>
				new Promise((resolve) => {
					const sent = request(
						{
							host: '127.0.0.1',
							port: exportPort,
							path: '/album',
							method: 'PUT',
							agent: false,
							headers: { 'content-type': 'application/json', 'content-length': albumBody.length }
						},
						(response) => {
							response.resume();
							response.on('end', () => resolve(String(response.statusCode)));
							response.on('error', () => resolve('cut'));
						}
					);
					sent.on('error', (error) => resolve(error.code ?? 'error'));
					sent.end(albumBody);
				})
		);

	const servers = { proxyPort, exportPort, filePath };
	for (const round of rounds(servers)) {
		const before = memory();
		const peak = { ...before };
		const sampler = setInterval(() => {
			const now = memory();
			peak.app = Math.max(peak.app, now.app);
			peak.helper = Math.max(peak.helper, now.helper);
		}, 100);
		const probes = [];
		let probing = true;
		const prober = (async () => {
			while (probing) {
				probes.push(await rangeRead());
				await new Promise((resolve) => setTimeout(resolve, 250));
			}
		})();

		const start = performance.now();
		const open = round.http1
			? []
			: Array.from({ length: connections }, () =>
					openConnection(
						round.port,
						Array.from({ length: streamsEach }, () => round.request()),
						{ zeroWindow: round.zeroWindow }
					)
				);
		let timedOut = false;
		const statuses = await Promise.race([
			round.http1 ? Promise.all(http1Puts()) : Promise.all(open.map((c) => c.settled)),
			new Promise((resolve) => setTimeout(() => resolve((timedOut = true)), roundLimitMs))
		]);
		const settledMs = performance.now() - start;
		const counts = tally(open);
		if (round.http1 && !timedOut) {
			counts.streams = statuses.length;
			for (const status of statuses) counts.answered[status] = (counts.answered[status] ?? 0) + 1;
		}
		for (const c of open) c.close();
		probing = false;
		await prober;
		// The closed connections' streams and buffers are let go on the app's side after the close.
		await new Promise((resolve) => setTimeout(resolve, 2000));
		clearInterval(sampler);
		const after = memory();

		const times = probes.map((p) => p.ms);
		const failed = probes.filter((p) => p.status !== 206 || p.bytes !== 65536);
		const list = (object) =>
			Object.entries(object)
				.map(([key, count]) => `${count} ${key}`)
				.join(', ') || 'none';
		console.log(`\n${round.name}:`);
		console.log(
			`  streams: ${counts.streams} sent; answered: ${list(counts.answered)}; refused: ${counts.refused}; ` +
				`reset: ${list(counts.reset)}; unanswered at the connection's end: ${counts.unanswered}; ` +
				`GOAWAY: ${list(counts.goaway)}`
		);
		console.log(
			`  all streams ended after ${(settledMs / 1000).toFixed(1)} s${timedOut ? ' (the round limit: the rest closed)' : ''}`
		);
		console.log(
			`  app's resident memory: ${fmt(before.app)} before, ${fmt(peak.app)} at the peak ` +
				`(+${fmt(peak.app - before.app)}), ${fmt(after.app)} after; SMB helper: ${fmt(before.helper)}, ` +
				`${fmt(peak.helper)}, ${fmt(after.helper)}`
		);
		console.log(
			`  other client's range reads: ${probes.length}, ${failed.length} failed` +
				(failed.length ? ` (${JSON.stringify(failed[0])})` : '') +
				`; answered in ${percentile(times, 50).toFixed(0)} ms median, ${percentile(times, 99).toFixed(0)} ms p99, ` +
				`${Math.max(...times).toFixed(0)} ms worst`
		);
	}
	await app.stop();
	app = undefined;
}

const h2Rounds = ({ proxyPort, exportPort, filePath }) => [
	{
		name: 'PUT /album, 2 MiB bodies, export server',
		port: exportPort,
		request: () => ({
			method: 'PUT',
			path: '/album',
			headers: { 'content-type': 'application/json' },
			body: albumBody
		})
	},
	{
		name: 'PUT of 2 MiB bodies to a share file, SMB proxy',
		port: proxyPort,
		request: () => ({ method: 'PUT', path: filePath, body: plainBody })
	},
	{
		name: 'open-ended range reads at window 0, SMB proxy',
		port: proxyPort,
		zeroWindow: true,
		request: () => ({
			method: 'GET',
			path: filePath,
			headers: { range: `bytes=${Math.floor(Math.random() * fileSize)}-` }
		})
	},
	{
		name: 'GET /download/db at window 0, export server',
		port: exportPort,
		zeroWindow: true,
		request: () => ({ method: 'GET', path: '/download/db' })
	}
];
const http1Round = () => [
	{ name: 'HTTP/1.1 for comparison: one 2 MiB PUT /album on each connection, export server', http1: true }
];

const fmt = (mib) => `${mib.toFixed(1)} MiB`;
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.ceil((p / 100) * values.length) - 1];
try {
	samba = await startSamba({
		netns,
		root: join(root, 'samba'),
		shareName: 'media',
		shareDir: share,
		password
	});
	console.log(
		`HTTP/2 stream floods: ${connections} connections of ${streamsEach} streams a round; ` +
			`the other client reads 64 KiB ranges through the SMB proxy over HTTP/1.1`
	);
	await session(h2Rounds);
	await session(http1Round);
} finally {
	await app?.stop();
	await samba?.stop();
	rmSync(root, { recursive: true, force: true });
}
