// A LAN peer's large album bodies sent to the running app's export server: PUT /album of just under 2 MiB
// in short members (about 180,000), for an album the library holds and for one it does not; the same
// album with 9,900 members more, under the record's member bound, which the page stores whole; one
// nested 200,000 deep; and just under 2 MiB of 16-byte keys, once ordinary and once all with one
// std::hash, which a hashed key index would chain. While each request is in flight the page calls an async command every 5 ms; the
// figures are the request's answer time and the commands' round trips from the page. Prints the figures; no pass or fail. Run under
// tests/e2e/with-display.sh; it moves itself into a network namespace of its own.
import { collidingKeys } from '../../tests/e2e/lib/colliding-keys.mjs';
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { heldAlbum } from '../lib/export-peer.mjs';
import { runInOwnNetwork } from '../../tests/e2e/lib/netns.mjs';

runInOwnNetwork(import.meta.url);

const limit = 2 * 1024 * 1024;
const rounds = 5;

const app = await startApp({ args: ['--demo'] });
try {
	const album = await heldAlbum(app);
	const url = `http://127.0.0.1:${app.env.EXPORT_SERVER_PORT}/album`;

	const wide = (record, count = Infinity) => {
		const head = JSON.stringify(record).slice(0, -1);
		const members = [];
		let size = head.length + 1;
		for (let i = 0; i < count && size + `,"m${i}":0`.length < limit; i++) {
			members.push(`"m${i}":0`);
			size += `,"m${i}":0`.length;
		}
		return { body: `${head},${members.join(',')}}`, members: members.length };
	};
	const known = wide(album);
	const unknown = wide({ ...album, albumId: 'no-such-album' });
	const bounded = wide(album, 9900);
	const depth = 200000;
	const deep = JSON.stringify(album).replace(/}$/, `,"extra":${'['.repeat(depth)}${']'.repeat(depth)}}`);
	// As many 16-byte keys as fit; a key's JSON text may be longer than 18 bytes by its escapes.
	const keyed = (keys) => {
		const head = JSON.stringify(album).slice(0, -1);
		const members = [];
		let size = head.length + 1;
		for (const key of keys) {
			const member = `,${JSON.stringify(key)}:0`;
			if (size + member.length >= limit) break;
			members.push(member);
			size += member.length;
		}
		return { body: `${head}${members.join('')}}`, members: members.length };
	};
	const keyCount = Math.floor(limit / ',"0123456789abcdef":0'.length);
	const ordinary = keyed(Array.from({ length: keyCount }, (_, i) => `k${String(i).padStart(15, '0')}`));
	const colliding = keyed(collidingKeys(keyCount));

	const startProbe = () =>
		app.session.execute(`
			const probe = (window.__benchProbe = { stop: false, done: false, times: [] });
			(async () => {
				while (!probe.stop) {
					const start = performance.now();
					await window.webkit.messageHandlers.halvix.postMessage({ cmd: 'get_volume', args: {} });
					probe.times.push(performance.now() - start);
					await new Promise((resolve) => setTimeout(resolve, 5));
				}
				probe.done = true;
			})();`);
	const stopProbe = async () => {
		await app.session.execute('window.__benchProbe.stop = true;');
		await waitFor(() => app.session.execute('return window.__benchProbe.done;'), { what: 'the probe' });
		return app.session.execute('return window.__benchProbe.times;');
	};

	async function measure(body) {
		await startProbe();
		await new Promise((resolve) => setTimeout(resolve, 50));
		const start = performance.now();
		const response = await fetch(url, {
			method: 'PUT',
			headers: { 'content-type': 'application/json' },
			body
		});
		await response.text();
		const answerMs = performance.now() - start;
		await new Promise((resolve) => setTimeout(resolve, 50));
		return { status: response.status, answerMs, commandMs: await stopProbe() };
	}

	const fmt = (ms) => `${ms.toFixed(0)} ms`;
	const percentile = (values, p) =>
		[...values].sort((a, b) => a - b)[Math.ceil((p / 100) * values.length) - 1];
	for (const [name, body] of [
		[`${known.members} members, album held`, known.body],
		[`${unknown.members} members, album not held`, unknown.body],
		[`${bounded.members} members, album held (stored whole)`, bounded.body],
		[`${depth} levels deep`, deep],
		[`${ordinary.members} ordinary 16-byte keys`, ordinary.body],
		[`${colliding.members} 16-byte keys of one hash`, colliding.body]
	]) {
		const runs = [];
		for (let i = 0; i < rounds; i++) runs.push(await measure(body));
		const answers = runs.map((r) => r.answerMs);
		const commands = runs.flatMap((r) => r.commandMs);
		console.log(
			`${name}, ${(body.length / 1024 / 1024).toFixed(2)} MiB: status ${[...new Set(runs.map((r) => r.status))]}; ` +
				`answered in ${fmt(percentile(answers, 50))} median, ${fmt(Math.max(...answers))} worst of ${rounds}; ` +
				`page's async commands meanwhile: ${commands.length} calls, ${fmt(percentile(commands, 50))} median, ` +
				`${fmt(percentile(commands, 99))} p99, ${fmt(Math.max(...commands))} worst`
		);
	}
} finally {
	await app.stop();
}
