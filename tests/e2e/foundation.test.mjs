// The host's foundation in the real engine: window, embedded page, permission check, dispatcher
// errors, and the log.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, newProfile, localDataDir, waitFor } from './lib/harness.mjs';

const profile = newProfile();
mkdirSync(join(localDataDir(profile), 'logs'), { recursive: true });
writeFileSync(join(localDataDir(profile), 'logs', 'Halvix.log'), 'x'.repeat(40_500));
// Started with fewer descriptors than it may have, as a desktop session starts it.
const app = await startApp({ profile, descriptors: 512 });
after(() => app.stop());

test('window main is titled Halvix, 800 x 1024 at first start, and cannot shrink below 440 x 600', async () => {
	assert.equal(await app.session.title(), 'Halvix');
	const rect = await app.session.windowRect();
	assert.equal(rect.width, 800);
	assert.equal(rect.height, 1024);
	const shrunk = await app.session.setWindowRect({ width: 200, height: 200 });
	assert.ok(shrunk.width >= 440 && shrunk.height >= 600, JSON.stringify(shrunk));
});

test('the app may hold as many descriptors as the system lets it', () => {
	const limits = readFileSync(`/proc/${app.pid()}/limits`, 'utf8');
	const [soft, hard] = limits.match(/^Max open files\s+(\S+)\s+(\S+)/m).slice(1);
	assert.equal(soft, hard);
});

test('the embedded page answers its own files and falls back to index.html', async () => {
	const result = await app.run(`
		const read = async (path) => { const r = await fetch(path); return { type: r.headers.get('content-type'), body: await r.text() }; };
		return { root: await read('/'), library: await read('/app/library'), version: await read('/_app/version.json') };`);
	const index = readFileSync(new URL('../../build/index.html', import.meta.url), 'utf8');
	assert.equal(result.root.body, index);
	assert.equal(result.library.body, index);
	assert.match(result.root.type, /text\/html/);
	assert.match(result.version.type, /application\/json/);
	assert.deepEqual(
		JSON.parse(result.version.body),
		JSON.parse(readFileSync(new URL('../../build/_app/version.json', import.meta.url), 'utf8'))
	);
});

test('commands outside the permission set are refused', async () => {
	for (const name of ['ping', 'start_ssdp_scan', 'Play']) {
		assert.deepEqual(await app.invoke(name), { ok: false, error: `Command ${name} not allowed by ACL` });
	}
});

test('arguments are checked before any body runs', async () => {
	const seek = await app.invoke('seek', { position: 'x' });
	assert.equal(seek.ok, false);
	assert.match(seek.error, /^invalid args `position`/);
	const missing = await app.invoke('set_playlist', { tracks: [], index: 0 });
	assert.match(missing.error, /^invalid args `autoPlay`/);
});

test('malformed calls get the framework texts and leave the app running', async () => {
	const answers = await app.run(`
		const post = (m) => window.webkit.messageHandlers.halvix.postMessage(m).then(JSON.parse, (e) => ({ thrown: String(e) }));
		return [await post('not an object'), await post({ cmd: 7 }), await post({ cmd: 'seek', args: [1] }),
		        await post({ cmd: 'process_query', args: { input: 'x'.repeat(8 << 20), extra: true } })];`);
	assert.match(answers[0].error, /invalid command message/);
	assert.match(answers[1].error, /invalid command message/);
	assert.match(answers[2].error, /invalid args/);
	assert.equal(answers[3].error, 'AI functionality is not enabled in this build.');
	assert.equal(
		(await app.invoke('check_model_status')).error,
		'AI functionality is not enabled in this build.'
	);
});

test('every AI command answers that AI is off, and their lines stay out of the log', async () => {
	for (const [cmd, args] of [
		['process_query', { input: 'hello there' }],
		['check_model_status', {}],
		['download_model', {}]
	]) {
		assert.deepEqual(await app.invoke(cmd, args), {
			ok: false,
			error: 'AI functionality is not enabled in this build.'
		});
	}
	// Standard output reaches the test over its own pipe, apart from the command's answer.
	await waitFor(
		() =>
			/\[AI\] Request received: hello there\n\[AI\] Feature disabled\. Ignoring request\.\n/.test(
				app.output()
			),
		{ what: 'the AI lines on standard output' }
	);
	assert.doesNotMatch(app.log(), /\[AI\]/);
});

test('a binary call carries bytes both ways without JSON', async () => {
	const result = await app.run(`
		const r = await fetch('/__ipc/ping', { method: 'POST', body: new Uint8Array([1, 2, 3]) });
		return { status: r.status, body: await r.json() };`);
	assert.deepEqual(result, { status: 400, body: 'Command ping not allowed by ACL' });
});

test('the page log reaches standard output and a log file started afresh', async () => {
	const answer = await app.invoke('plugin:log|log', { level: 3, message: 'E2E | Hello from the page' });
	assert.equal(answer.ok, true, JSON.stringify(answer));
	await app.invoke('plugin:log|log', { level: 2, message: 'E2E | debug stays out' });
	const log = app.log();
	assert.ok(!log.startsWith('x'), 'the oversized file was started afresh');
	assert.match(log, /^Halvix \| \[INFO\] E2E \| Hello from the page$/m);
	assert.doesNotMatch(log, /debug stays out/);
	await waitFor(() => /Halvix \| \[INFO\] E2E \| Hello from the page/.test(app.output()), {
		what: 'the page line on standard output'
	});
});

test('a second web view with another label is granted nothing', async () => {
	const handles = await app.session.windowHandles();
	assert.deepEqual(await app.invoke('plugin:automation|open_window', { label: 'probe' }), {
		ok: true,
		value: null
	});
	const popup = await waitFor(
		async () => (await app.session.windowHandles()).find((h) => !handles.includes(h)),
		{ what: 'the second web view' }
	);
	await app.session.switchToWindow(popup);
	try {
		await waitFor(() => app.session.execute('return document.readyState === "complete";'));
		assert.deepEqual(await app.invoke('is_sandboxed'), {
			ok: false,
			error: 'Command is_sandboxed not allowed by ACL'
		});
	} finally {
		await app.session.switchToWindow(handles[0]);
	}
	assert.equal(
		(await app.invoke('process_query', { input: 'main still works' })).error.startsWith('AI'),
		true
	);
});

test('a load the UI process starts for another origin leaves the page on its own', async () => {
	const before = await app.session.execute('window.__stayed = true; return location.href;');
	for (const url of ['file:///etc/hostname', 'data:text/html,elsewhere', 'app://other/']) {
		assert.deepEqual(await app.invoke('plugin:automation|load_uri', { url }), { ok: true, value: null });
		// A refused load leaves nothing to wait for: give an allowed one the time it would take.
		await new Promise((resolve) => setTimeout(resolve, 700));
		assert.deepEqual(
			await app.session.execute('return [location.href, window.__stayed === true];'),
			[before, true],
			url
		);
		assert.deepEqual(await app.invoke('is_sandboxed'), { ok: true, value: false }, url);
	}
});
