// The page's framework services in the real engine: file scope and allow_folder, HTTP through the
// native service, downloads with progress, dialogs under automation, the opener's scope, the
// secret store across a restart, the second launch's deep link and the URL-scheme registration.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import {
	existsSync,
	mkdirSync,
	mkdtempSync,
	readFileSync,
	readdirSync,
	statSync,
	writeFileSync
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, newProfile, localDataDir, waitFor } from './lib/harness.mjs';

const deniedHost = 'blocked.halvix.invalid';

// Calls a binary command through the app scheme, as the page's invokeBinary does.
const binaryCall = `
	window.__binary = async (cmd, args, body) => {
		const r = await fetch('/__ipc/' + encodeURIComponent(cmd) + '?args=' + encodeURIComponent(JSON.stringify(args)),
			{ method: 'POST', body });
		const type = r.headers.get('content-type') || '';
		if (r.status !== 200) return { ok: false, error: await r.json() };
		if (type.startsWith('application/json')) return { ok: true, value: await r.json() };
		return { ok: true, text: new TextDecoder().decode(await r.arrayBuffer()) };
	};
	window.__fetch = async (args, body) => {
		const head = await window.__binary('plugin:http|fetch', { rid: Math.floor(Math.random() * 1e9), ...args }, body);
		if (!head.ok) return head;
		let text = '';
		for (;;) {
			const part = await window.__binary('plugin:http|fetch_read_body', { rid: head.value.rid });
			if (!part.ok) return part;
			if (part.text === '') return { ok: true, head: head.value, body: text };
			text += part.text;
		}
	};
	done(true);`;

let server;
let base;
before(async () => {
	server = createServer((req, res) => {
		if (req.url === '/hello') {
			res.writeHead(200, { 'Content-Type': 'text/plain', 'X-Test': 'yes' });
			return res.end('hello from loopback');
		}
		if (req.url === '/track.flac') {
			const bytes = Buffer.alloc(3 << 20, 7);
			res.writeHead(200, { 'Content-Length': bytes.length });
			return res.end(bytes);
		}
		if (req.url === '/silent') return; // accepts and never answers
		res.writeHead(404).end();
	});
	await new Promise((r) => server.listen(0, '127.0.0.1', r));
	base = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.closeAllConnections() || server.close());

test('the file scope: local data, other paths, and folders granted by allow_folder', async () => {
	const profile = newProfile();
	const app = await startApp({ profile });
	try {
		const local = localDataDir(profile);
		assert.equal(statSync(local).mode & 0o777, 0o700);
		writeFileSync(join(local, 'note.txt'), 'kept locally');
		assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: join(local, 'note.txt') }), {
			ok: true,
			value: 'kept locally'
		});
		assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: '/etc/hostname' }), {
			ok: false,
			error: 'forbidden path: /etc/hostname'
		});

		const library = mkdtempSync(join(tmpdir(), 'halvix-library-'));
		mkdirSync(join(library, 'album'));
		writeFileSync(join(library, 'album', 'a.flac'), 'fLaC bytes');
		const file = join(library, 'album', 'a.flac');
		assert.equal(
			(await app.invoke('plugin:fs|read_text_file', { path: file })).error,
			`forbidden path: ${file}`
		);
		assert.deepEqual(await app.invoke('allow_folder', { path: library }), { ok: true, value: null });
		await app.run(binaryCall);
		const bytes = await app.run(
			`return await window.__binary('plugin:fs|read_file', { path: args[0] });`,
			file
		);
		assert.deepEqual(bytes, { ok: true, text: 'fLaC bytes' });
		assert.equal((await app.invoke('allow_folder', { path: 'relative' })).ok, false);
	} finally {
		await app.stop();
	}
});

test('HTTP for the page: status, headers and body from loopback; the denied host and a silent server fail', async () => {
	const app = await startApp();
	try {
		await app.run(binaryCall);
		const hello = await app.run(
			`return await window.__fetch({ url: args[0], method: 'GET' });`,
			`${base}/hello`
		);
		assert.equal(hello.ok, true, JSON.stringify(hello));
		assert.equal(hello.head.status, 200);
		assert.deepEqual(
			hello.head.headers.find(([name]) => name.toLowerCase() === 'x-test'),
			['X-Test', 'yes']
		);
		assert.equal(hello.body, 'hello from loopback');

		const denied = `http://${deniedHost}/collect`;
		assert.deepEqual(await app.run(`return await window.__fetch({ url: args[0] });`, denied), {
			ok: false,
			error: `url not allowed on the configured scope: ${denied}`
		});
		const silent = await app.run(
			`return await window.__fetch({ url: args[0], timeoutMs: 1000, stallTimeoutMs: 1000 });`,
			`${base}/silent`
		);
		assert.equal(silent.ok, false);
		assert.match(silent.error, /timed out/);
	} finally {
		await app.stop();
	}
});

test('a download reports progress and writes the file', async () => {
	const profile = newProfile();
	const app = await startApp({ profile });
	try {
		const target = join(localDataDir(profile), 'tracks', 't.flac');
		mkdirSync(join(localDataDir(profile), 'tracks'), { recursive: true });
		const result = await app.run(
			`window.__HALVIX_IPC__ ??= { callbacks: new Map(), nextId: 1, message(id, p) { this.callbacks.get(id)?.(p); } };
			 const seen = [];
			 window.__HALVIX_IPC__.callbacks.set(4242, (p) => seen.push(p));
			 const reply = JSON.parse(await window.webkit.messageHandlers.halvix.postMessage(
				{ cmd: 'plugin:download|download', args: { url: args[0], path: args[1], onProgress: { __channel: 4242 } } }));
			 return { reply, seen };`,
			`${base}/track.flac`,
			target
		);
		assert.deepEqual(result.reply, { ok: true, value: null });
		assert.ok(result.seen.length >= 1);
		assert.deepEqual(result.seen.at(-1), { progress: 3 << 20, total: 3 << 20 });
		assert.equal(readFileSync(target).length, 3 << 20);
		const outside = await app.invoke('plugin:download|download', {
			url: `${base}/track.flac`,
			path: '/tmp/halvix-outside.flac',
			onProgress: { __channel: 1 }
		});
		assert.equal(outside.error, 'forbidden path: /tmp/halvix-outside.flac');
	} finally {
		await app.stop();
	}
});

test('dialogs answer from the automation queue; the opener keeps to its scope', async () => {
	const profile = newProfile();
	const app = await startApp({ profile });
	try {
		await app.invoke('plugin:automation|answer_dialogs', { answers: ['/music/chosen', 'No', true] });
		assert.deepEqual(await app.invoke('plugin:dialog|open', { directory: true }), {
			ok: true,
			value: '/music/chosen'
		});
		const question = { message: 'Delete?', title: 'Halvix', buttons: 'yes_no' };
		assert.deepEqual(await app.invoke('plugin:dialog|message', question), { ok: true, value: false });
		assert.deepEqual(await app.invoke('plugin:dialog|message', question), { ok: true, value: true });

		const parent = join(localDataDir(profile), '..');
		assert.deepEqual(await app.invoke('plugin:opener|open_path', { path: parent }), {
			ok: false,
			error: `Not allowed to open path ${parent}`
		});
		assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'ftp://example.com/x' }), {
			ok: false,
			error: 'Not allowed to open url ftp://example.com/x'
		});
	} finally {
		await app.stop();
	}
});

test('a secret set by the page survives a restart and is kept nowhere else', async () => {
	const profile = newProfile();
	const secret = 'pw-' + Math.random().toString(36).slice(2);
	let app = await startApp({ profile, keyring: true });
	try {
		assert.deepEqual(await app.invoke('plugin:secrets|set', { key: 'library-1', value: secret }), {
			ok: true,
			value: null
		});
		app = await app.restart();
		assert.deepEqual(await app.invoke('plugin:secrets|get', { key: 'library-1' }), {
			ok: true,
			value: secret
		});
		assert.deepEqual(await app.invoke('plugin:secrets|get', { key: 'other' }), { ok: true, value: null });
		const storage = await app.run(`return JSON.stringify(Object.entries(localStorage));`);
		assert.ok(!storage.includes(secret));
		assert.ok(!app.log().includes(secret));
		const files = (dir) =>
			readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
				e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]
			);
		// The engine's database keeps a journal only while a transaction is open: one may end between the
		// listing and the read.
		const contents = (file) => {
			try {
				return readFileSync(file);
			} catch (error) {
				if (error.code === 'ENOENT') return Buffer.alloc(0);
				throw error;
			}
		};
		for (const file of files(localDataDir(profile)))
			assert.ok(!contents(file).includes(secret), `${file} holds the secret`);
		assert.deepEqual(await app.invoke('plugin:secrets|delete', { key: 'library-1' }), {
			ok: true,
			value: null
		});
		assert.deepEqual(await app.invoke('plugin:secrets|get', { key: 'library-1' }), { ok: true, value: null });
	} finally {
		await app.stop();
	}
});

test('without a secret store the secret service fails plainly', async () => {
	const app = await startApp();
	try {
		const answer = await app.invoke('plugin:secrets|set', { key: 'k', value: 'v' });
		assert.equal(answer.ok, false);
		assert.match(answer.error, /secret store/);
	} finally {
		await app.stop();
	}
});

test('a second launch hands its halvix URL to the running page and focuses the window', async () => {
	const app = await startApp();
	try {
		await app.run(
			`window.__HALVIX_IPC__ ??= { callbacks: new Map(), nextId: 1, message(id, p) { this.callbacks.get(id)?.(p); } };
			 window.__links = [];
			 window.__HALVIX_IPC__.callbacks.set(5151, (e) => window.__links.push(e.payload));
			 done(JSON.parse(await window.webkit.messageHandlers.halvix.postMessage(
				{ cmd: 'plugin:event|listen', args: { event: 'deep-link://new-url', handler: { __channel: 5151 } } })));`.replace(
				'done(',
				'return ('
			)
		);
		const second = await app.launchSecond(['halvix://import?src=x']);
		assert.equal(second.code, 0, second.output);
		const links = await waitFor(
			() => app.session.execute('return window.__links.length ? window.__links : null;'),
			{
				what: 'the deep-link event'
			}
		);
		assert.deepEqual(links, [['halvix://import?src=x']]);
		await waitFor(
			() => app.output().includes('Forwarding deep link to running instance: halvix://import?src=x\n'),
			{
				what: 'the hand-over line'
			}
		);
		const plain = await app.launchSecond(['song.flac']);
		assert.equal(plain.code, 0);
		await waitFor(() => app.output().includes('Forwarding deep link to running instance: song.flac\n'), {
			what: 'the plain argument line'
		});
		assert.equal(await app.session.execute('return window.__links.length;'), 1);
	} finally {
		await app.stop();
	}
});

test('the halvix scheme is registered under the temporary HOME, unless SNAP is set', async () => {
	const registered = newProfile();
	let app = await startApp({ profile: registered });
	try {
		const entry = join(registered, '.local', 'share', 'applications', 'halvix-url-handler.desktop');
		const text = readFileSync(entry, 'utf8');
		assert.match(text, /^MimeType=x-scheme-handler\/halvix;$/m);
		assert.match(text, /^Exec=".*halvix" %u$/m);
		const handler = execFileSync('xdg-mime', ['query', 'default', 'x-scheme-handler/halvix'], {
			env: { ...process.env, HOME: registered, XDG_DATA_HOME: '', XDG_CONFIG_HOME: '' }
		});
		assert.equal(handler.toString().trim(), 'halvix-url-handler.desktop');
		assert.deepEqual(await app.invoke('plugin:deep-link|is_registered', { protocol: 'halvix' }), {
			ok: true,
			value: true
		});
	} finally {
		await app.stop();
	}
	const snapped = newProfile();
	app = await startApp({ profile: snapped, env: { SNAP: '' } });
	try {
		assert.equal(existsSync(join(snapped, '.local', 'share', 'applications')), false);
		assert.deepEqual(await app.invoke('plugin:deep-link|is_registered', { protocol: 'halvix' }), {
			ok: true,
			value: false
		});
	} finally {
		await app.stop();
	}
});

test('the window comes back at the size it had when the app last ran', async () => {
	const profile = newProfile();
	let app = await startApp({ profile });
	try {
		await app.session.setWindowRect({ width: 900, height: 700 });
		const file = join(localDataDir(profile), '.window-state.json');
		await waitFor(() => existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).main?.width === 900, {
			what: 'the saved window state'
		});
		app = await app.restart();
		const rect = await app.session.windowRect();
		assert.equal(rect.width, 900);
		assert.equal(rect.height, 700);
	} finally {
		await app.stop();
	}
});

test('after a reload a deep link reaches the new page once, on a channel it opened', async () => {
	const app = await startApp();
	try {
		// The old page listens on channel 1, the id the new page's first channel gets too.
		const listened = await app.invoke('plugin:event|listen', {
			event: 'deep-link://new-url',
			handler: { __channel: 1 }
		});
		assert.equal(listened.ok, true, JSON.stringify(listened));
		await app.reload();
		// Every channel message the new page receives, before its registry dispatches it.
		await app.session.execute(`
			window.__delivered = [];
			const registry = window.__HALVIX_IPC__;
			const dispatch = registry.message.bind(registry);
			registry.message = (id, payload) => {
				window.__delivered.push({ id, event: payload && payload.event });
				dispatch(id, payload);
			};`);
		const second = await app.launchSecond(['halvix://import?src=reload']);
		assert.equal(second.code, 0, second.output);
		// The new page's own listener follows the link to the import screen.
		await waitFor(() => app.session.execute('return location.pathname === "/app/import";'), {
			what: 'the import screen'
		});
		// Whatever else was queued for the page has landed by the time a round trip comes back.
		await app.invoke('is_sandboxed');
		const delivered = await app.session.execute(
			'return window.__delivered.filter((d) => d.event === "deep-link://new-url");'
		);
		assert.equal(delivered.length, 1, JSON.stringify(delivered));
	} finally {
		await app.stop();
	}
});
