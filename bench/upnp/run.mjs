// Unkind devices benchmark: a device description that never ends, and one that trickles a byte every
// 400 ms, each read by the real app's UPnP device client in the real engine. Prints how much the device
// had sent when the app gave up, how long that took, the app's answer, and the rise of the engine's web
// process memory; no pass or fail. Run under tests/e2e/with-display.sh.
import { createServer } from 'node:http';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { appProcesses, residentMiB } from '../lib/memory.mjs';

// Only so that an app without bounds still lets the benchmark end: 256 MiB, or a minute of trickling.
const guard = 256 << 20;
const trickleGuard = 150;
const runs = 3;
const block = Buffer.from('<serviceList>' + '<service><serviceId>x</serviceId></service>'.repeat(1500));
const sent = { endless: 0, trickle: 0 };

const server = createServer((req, res) => {
	res.writeHead(200, { 'Content-Type': 'text/xml' }); // no length: the body is read until it ends
	res.write('<?xml version="1.0"?><root><device><friendlyName>Endless</friendlyName>');
	if (req.url === '/trickle.xml') {
		const timer = setInterval(() => {
			if (++sent.trickle < trickleGuard) return res.write('<');
			clearInterval(timer);
			res.end();
		}, 400);
		res.on('close', () => clearInterval(timer));
		return;
	}
	const more = () => {
		while (sent.endless < guard && !res.destroyed) {
			sent.endless += block.length;
			if (!res.write(block)) return res.once('drain', more);
		}
		res.end();
	};
	more();
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;

const app = await startApp();
await app.waitForHooks();
const results = [];
try {
	const web = appProcesses(app.child.pid).filter((p) => p.name !== 'halvix');
	// Without bounds, the web process may not live through an endless answer.
	const memory = () => {
		try {
			return web.reduce((sum, p) => sum + residentMiB(p.pid), 0);
		} catch {
			return NaN;
		}
	};
	for (const kind of [...Array(runs).fill('endless'), 'trickle']) {
		sent[kind] = 0;
		const before = memory();
		let peak = before;
		const sampler = setInterval(() => (peak = Math.max(peak, memory())), 20);
		const started = Date.now();
		const outcome = await app
			.inPage(
				`const started = performance.now();
				 try {
					await hooks.createUpnpDeviceClient({ url: args[0] }).getDeviceDescription();
					done({ ms: performance.now() - started, answer: 'read whole' });
				 } catch (error) {
					done({ ms: performance.now() - started, answer: String(error.message) });
				 }`,
				`${base}/${kind}.xml`
			)
			.catch((error) => ({ ms: Date.now() - started, answer: `the page failed: ${error.message}` }));
		clearInterval(sampler);
		// What the device had sent by the time the connection was closed.
		await new Promise((r) => setTimeout(r, 200));
		results.push({ kind, ...outcome, sent: sent[kind], rise: peak - before, before });
		if (Number.isNaN(memory())) break;
	}
} finally {
	await app.stop();
	server.close();
}

console.log(`upnp: descriptions read by the device client; web process memory sampled every 20 ms`);
for (const r of results) {
	const amount =
		r.kind === 'endless' ? `${(r.sent / (1 << 20)).toFixed(1)} MiB sent` : `${r.sent} bytes sent`;
	console.log(
		`${r.kind.padEnd(8)} ${amount}, ended after ${(r.ms / 1000).toFixed(1)} s; ` +
			(Number.isNaN(r.rise)
				? 'the web process ended'
				: `web process memory rise ${r.rise.toFixed(1)} MiB (from ${r.before.toFixed(0)} MiB)`) +
			`; answer: ${r.answer}`
	);
}
