// HTTP benchmark: bodies from a loopback server read by the page through the native HTTP service in
// the real engine, beside the engine's own fetch of the same body (the most any page code can get)
// and the curl command line. Prints the throughputs, and the peak memory of the app's processes
// while a 1 GiB body streams through; no pass or fail. Run under tests/e2e/with-display.sh.
import { createServer } from 'node:http';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { appProcesses, residentMiB } from '../lib/memory.mjs';

const size = 64 << 20;
const largeSize = 1 << 30;
const runs = 5;
const block = Buffer.alloc(1 << 20, 0x5a);
const body = Buffer.alloc(size, 0x5a);
const server = createServer((req, res) => {
	const large = req.url === '/large.bin';
	res.writeHead(200, {
		'Content-Type': 'application/octet-stream',
		'Content-Length': large ? largeSize : size,
		// Lets the engine's own fetch read it too.
		'Access-Control-Allow-Origin': '*'
	});
	if (!large) return res.end(body);
	let sent = 0;
	const more = () => {
		while (sent < largeSize) {
			sent += block.length;
			if (!res.write(block)) return res.once('drain', more);
		}
		res.end();
	};
	more();
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;

// Reads a body part by part and throws the parts away, as a streaming consumer does.
const readAll = `
	const drain = async (response) => {
		const reader = response.body.getReader();
		let bytes = 0;
		for (;;) {
			const { done, value } = await reader.read();
			if (done) return bytes;
			bytes += value.byteLength;
		}
	};`;

const app = await startApp();
await app.waitForHooks();
const page = [];
const engine = [];
const memory = {};
try {
	const processes = appProcesses(app.child.pid);
	const before = Object.fromEntries(processes.map((p) => [p.name, residentMiB(p.pid)]));
	const peak = { ...before };
	const sampler = setInterval(() => {
		for (const p of processes) {
			try {
				peak[p.name] = Math.max(peak[p.name], residentMiB(p.pid));
			} catch {
				// gone
			}
		}
	}, 50);
	const large = await app.run(
		`${readAll}
		 const start = performance.now();
		 const bytes = await drain(await window.__halvixTest.nativeFetch(args[0]));
		 return { bytes, ms: performance.now() - start };`,
		`${base}/large.bin`
	);
	clearInterval(sampler);
	if (large.bytes !== largeSize) throw new Error('1 GiB body: ' + JSON.stringify(large));
	Object.assign(memory, { before, peak, ms: large.ms });

	for (const [into, how] of [
		[page, 'window.__halvixTest.nativeFetch(args[0])'],
		[engine, 'fetch(args[0])']
	]) {
		const times = await app.run(
			`${readAll}
			 const times = [];
			 for (let i = 0; i < ${runs}; i++) {
				const start = performance.now();
				const bytes = await drain(await ${how});
				if (bytes !== ${size}) throw new Error('short body: ' + bytes);
				times.push(performance.now() - start);
			 }
			 return times;`,
			`${base}/body.bin`
		);
		if (!Array.isArray(times)) {
			if (into === engine) continue; // the engine refused the loopback fetch: no ceiling to show
			throw new Error(JSON.stringify(times));
		}
		into.push(...times);
	}
} finally {
	await app.stop();
}

const curl = [];
for (let i = 0; i < runs; i++) {
	// Asynchronous: the server answering curl runs in this same process.
	const { stdout: seconds } = await promisify(execFile)('curl', [
		'-s',
		'-o',
		'/dev/null',
		'-w',
		'%{time_total}',
		`${base}/body.bin`
	]);
	curl.push(Number(seconds) * 1000);
}
server.close();

const mibps = (ms, bytes = size) => (bytes / (1 << 20) / (ms / 1000)).toFixed(0);
const best = (list) => Math.min(...list);
const line = (label, list) =>
	list.length
		? `${label}${best(list).toFixed(1)} ms (${mibps(best(list))} MiB/s)`
		: `${label}not measured (the engine refused the loopback fetch)`;
console.log(`http: ${size >> 20} MiB from loopback, best of ${runs}, each body read part by part`);
console.log(line('page HTTP service:       ', page));
console.log(line("engine's own fetch:      ", engine));
console.log(line('curl CLI:                ', curl));
console.log(`ratio service/curl throughput: ${(best(curl) / best(page)).toFixed(2)}x`);
if (engine.length)
	console.log(`ratio service/engine's own fetch: ${(best(engine) / best(page)).toFixed(2)}x`);
console.log(
	`1 GiB body through the service: ${memory.ms.toFixed(0)} ms (${mibps(memory.ms, largeSize)} MiB/s); ` +
		'peak resident memory: ' +
		Object.keys(memory.peak)
			.map((name) => `${name} ${memory.peak[name].toFixed(0)} MiB (${memory.before[name].toFixed(0)} before)`)
			.join(', ')
);
