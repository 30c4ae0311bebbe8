// HTTP benchmark: a 64 MiB body from a loopback server, fetched by the page through the native
// HTTP service in the real engine, against the curl command line on the same server. Prints the
// throughputs; no pass or fail. Run under tests/e2e/with-display.sh.
import { createServer } from 'node:http';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startApp } from '../../tests/e2e/lib/harness.mjs';

const size = 64 << 20;
const runs = 5;
const body = Buffer.alloc(size, 0x5a);
const server = createServer((req, res) => {
	res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size });
	res.end(body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/body.bin`;

const app = await startApp();
let page = [];
try {
	page = await app.run(
		`const call = async (cmd, args) => fetch('/__ipc/' + encodeURIComponent(cmd) + '?args=' +
			encodeURIComponent(JSON.stringify(args)), { method: 'POST' });
		 const times = [];
		 for (let i = 0; i < ${runs}; i++) {
			const start = performance.now();
			const head = await (await call('plugin:http|fetch', { rid: 1000 + i, url: args[0] })).json();
			const bytes = await (await call('plugin:http|fetch_read_body', { rid: head.rid })).arrayBuffer();
			if (bytes.byteLength !== ${size}) throw new Error('short body: ' + bytes.byteLength);
			times.push(performance.now() - start);
		 }
		 return times;`,
		url
	);
} finally {
	await app.stop();
}
if (!Array.isArray(page)) throw new Error(JSON.stringify(page));

const curl = [];
for (let i = 0; i < runs; i++) {
	// Asynchronous: the server answering curl runs in this same process.
	const { stdout: seconds } = await promisify(execFile)('curl', [
		'-s',
		'-o',
		'/dev/null',
		'-w',
		'%{time_total}',
		url
	]);
	curl.push(Number(seconds) * 1000);
}
server.close();

const mibps = (ms) => (size / (1 << 20) / (ms / 1000)).toFixed(0);
const best = (list) => Math.min(...list);
console.log(`http: ${size >> 20} MiB from loopback, best of ${runs}`);
console.log(`page HTTP service: ${best(page).toFixed(1)} ms (${mibps(best(page))} MiB/s)`);
console.log(`curl CLI:          ${best(curl).toFixed(1)} ms (${mibps(best(curl))} MiB/s)`);
console.log(`ratio service/curl throughput: ${(best(curl) / best(page)).toFixed(2)}x (goal: at least 0.8x)`);
