// Connection flood benchmark: 5,000 connections to each of the running app's LAN servers (the export
// server and the SMB proxy), opened at once and held without a byte sent, as a LAN host that means
// harm would. Prints the descriptors the app held before, at the peak and after; and, during the
// flood and after it, how long the page took to read a file through the file service and each
// server to answer an ordinary request (a PUT /album of a held album, a proxy request without its
// key). No pass or fail. Run under tests/e2e/with-display.sh; it moves itself into a network
// namespace of its own, with a private address so that the proxy starts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { heldAlbum } from '../lib/export-peer.mjs';
import { runInOwnNetwork } from '../../tests/e2e/lib/netns.mjs';

runInOwnNetwork(import.meta.url);
execFileSync('ip', ['addr', 'add', '192.168.77.1/24', 'dev', 'halvix0']);

const perServer = 5000;
const requestLimit = 30000;
// What each server serves at once.
const servedCap = 256;

const library = mkdtempSync(join(tmpdir(), 'halvix-bench-flood-'));
const file = join(library, 'a.flac');
writeFileSync(file, Buffer.alloc(64 << 10, 7));

// With the soft limit that a desktop session gives its programs.
const app = await startApp({ args: ['--demo'], descriptors: 1024 });
const flood = [];
try {
	const album = await heldAlbum(app);
	await waitFor(() => /SMB PROXY \| Started \|/.test(app.log()), { what: 'the SMB proxy' });
	await app.invoke('allow_folder', { path: library });
	const pid = app.pid();
	const descriptors = () => readdirSync(`/proc/${pid}/fd`).length;
	const softLimit = readFileSync(`/proc/${pid}/limits`, 'utf8').match(/^Max open files\s+(\S+)/m)[1];

	// Times one ordinary exchange; no time when it failed or got no answer within the limit.
	const timed = async (what) => {
		const start = performance.now();
		try {
			const outcome = await what();
			return { ms: performance.now() - start, outcome };
		} catch (error) {
			return {
				ms: null,
				outcome: String(error.code ?? (error.name === 'TimeoutError' ? error.name : error.message))
			};
		}
	};
	const readFileFromPage = () =>
		timed(async () => {
			const answer = await app.run(
				`const r = await fetch('/__ipc/' + encodeURIComponent('plugin:fs|read_file') +
					'?args=' + encodeURIComponent(JSON.stringify({ path: args[0] })), { method: 'POST' });
				 const bytes = await r.arrayBuffer();
				 return { status: r.status, bytes: bytes.byteLength, text: r.status === 200 ? '' : new TextDecoder().decode(bytes) };`,
				file
			);
			if (answer.status !== 200) throw new Error(`status ${answer.status}: ${answer.text}`);
			return `${answer.bytes} bytes`;
		});
	// One request on a connection of its own, as a client new to the server makes it.
	const request = (port, method, path, body) =>
		timed(
			() =>
				new Promise((resolve, reject) => {
					const sent = httpRequest(
						{ host: '127.0.0.1', port, method, path, agent: false, timeout: requestLimit },
						(response) => {
							response.resume();
							response.on('end', () => resolve(`status ${response.statusCode}`));
						}
					);
					sent.on('timeout', () => sent.destroy(Object.assign(new Error(), { name: 'TimeoutError' })));
					sent.on('error', reject);
					if (body) sent.setHeader('content-type', 'application/json');
					sent.end(body);
				})
		);
	const albumPut = () => request(app.env.EXPORT_SERVER_PORT, 'PUT', '/album', JSON.stringify(album));
	const proxyGet = () => request(app.env.SMB_PROXY_PORT, 'GET', '/smb/none/a.flac');
	const round = async () => ({
		file: await readFileFromPage(),
		album: await albumPut(),
		proxy: await proxyGet()
	});

	const before = descriptors();
	const quiet = await round();

	let peak = before;
	const sampler = setInterval(() => {
		try {
			peak = Math.max(peak, descriptors());
		} catch {
			// the app ended
		}
	}, 20);
	const opened = performance.now();
	const connected = Promise.all(
		[app.env.EXPORT_SERVER_PORT, app.env.SMB_PROXY_PORT].flatMap((port) =>
			Array.from(
				{ length: perServer },
				() =>
					new Promise((resolve) => {
						const socket = connect(Number(port), '127.0.0.1');
						flood.push(socket);
						socket.once('connect', () => resolve(true));
						socket.once('error', () => resolve(false));
					})
			)
		)
	);
	// Both servers serve as many connections as their cap lets them; the rest still come in.
	await waitFor(() => descriptors() >= before + 2 * servedCap, { what: 'both servers at their cap' });
	const early = await round();
	const connects = await connected;
	const openedMs = performance.now() - opened;
	const during = await round();
	const peakDuring = peak;
	for (const socket of flood) socket.destroy();
	flood.length = 0;
	const ended = performance.now();
	// The servers take up what their backlogs held, each closed by its peer by now.
	const after = await round();
	const settledMs = performance.now() - ended;
	clearInterval(sampler);
	const afterCount = descriptors();

	const ms = ({ ms, outcome }) =>
		ms !== null
			? `${ms.toFixed(0)} ms (${outcome})`
			: outcome === 'TimeoutError'
				? `no answer in ${requestLimit} ms`
				: `failed (${outcome})`;
	const line = (label, figures) =>
		`${label}: page reads a file ${ms(figures.file)}; export server PUT /album ${ms(figures.album)}; ` +
		`SMB proxy request ${ms(figures.proxy)}`;
	console.log(
		`flood: ${perServer} connections to each of the export server and the SMB proxy, held without a byte; ` +
			`app started with a soft descriptor limit of 1024, now ${softLimit}`
	);
	console.log(
		`connected ${connects.filter(Boolean).length} of ${connects.length} in ${openedMs.toFixed(0)} ms`
	);
	console.log(
		`app's descriptors: ${before} before, ${peakDuring} at the peak of the flood, ${afterCount} after`
	);
	console.log(line('before the flood', quiet));
	console.log(line('during the flood, both servers at their cap', early));
	console.log(line('during the flood, all connected (its first served ones idle-timed out at 30 s)', during));
	console.log(
		line(`after the flood (its peers closed)`, after) + `; all three within ${settledMs.toFixed(0)} ms`
	);
} finally {
	for (const socket of flood) socket.destroy();
	await app.stop();
}
