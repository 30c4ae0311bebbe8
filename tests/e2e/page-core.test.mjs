// The page's platform services in the real engine: the HTTP client over the native HTTP service
// against loopback servers, the welcome screen at rest, the stored locale, and the theme attribute.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { startApp, waitFor } from './lib/harness.mjs';

function listen(server) {
	return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

const web = createServer((req, res) => {
	if (req.url === '/missing') {
		res.writeHead(404, { 'content-type': 'text/plain' });
		return res.end('nope');
	}
	res.writeHead(200, { 'content-type': 'application/json', 'x-halvix': 'yes' });
	res.end(JSON.stringify({ hello: 'page' }));
});
const webPort = await listen(web);
// Accepts connections and never answers.
const silentSockets = [];
const silent = createTcpServer((socket) => silentSockets.push(socket));
const silentPort = await listen(silent);
const refused = createTcpServer();
const refusedPort = await listen(refused);
await new Promise((r) => refused.close(r));

let app = await startApp();
after(async () => {
	await app.stop();
	web.close();
	silentSockets.forEach((s) => s.destroy());
	silent.close();
});

// Runs one HttpClient request in the page and describes its outcome.
async function request(url, options = {}) {
	await app.waitForHooks();
	return app.run(
		`const [url, options] = args;
		 try {
			const response = await window.__halvixTest.HttpClient.get(url, options);
			return { ok: true, data: response.data, status: response.status };
		 } catch (e) {
			return { ok: false, name: e.name, code: e.code, status: e.response?.status, message: String(e.message) };
		 }`,
		url,
		options
	);
}

test('HttpClient through the native HTTP service classifies each outcome', async () => {
	const okAnswer = await request(`http://127.0.0.1:${webPort}/data`);
	assert.deepEqual(okAnswer, { ok: true, data: { hello: 'page' }, status: 200 });

	const missing = await request(`http://127.0.0.1:${webPort}/missing`);
	assert.equal(missing.ok, false);
	assert.equal(missing.status, 404, JSON.stringify(missing));

	const refusedAnswer = await request(`http://127.0.0.1:${refusedPort}/`);
	assert.equal(refusedAnswer.code, 'ECONNREFUSED', JSON.stringify(refusedAnswer));

	// The server accepts and stays silent: the connect limit is met at once, and the stall limit ends the wait.
	const stalled = await request(`http://127.0.0.1:${silentPort}/`, { timeout: 500, stallTimeout: 500 });
	assert.equal(stalled.ok, false);
	assert.ok(
		['ETIMEDOUT', 'TIMEOUT'].includes(stalled.code) || stalled.name === 'TimeoutError',
		JSON.stringify(stalled)
	);

	const denied = await request('http://blocked.halvix.invalid/x');
	assert.equal(denied.code, 'GENERIC_NETWORK_ERROR', JSON.stringify(denied));
	assert.match(
		denied.message,
		/^url not allowed on the configured scope: http:\/\/blocked\.halvix\.invalid\/x/
	);
});

test('the welcome screen comes to rest: once the status dot has beaten, nothing on it animates', async () => {
	await app.waitForHooks();
	await waitFor(
		() => app.session.execute(`return !!document.querySelector('[data-testid=status-dot-online]');`),
		{
			what: 'the online dot'
		}
	);
	await waitFor(() => app.session.execute('return document.getAnimations().length === 0;'), {
		what: 'no animation left running'
	});
});

test('a stored Italian locale shows Italian texts, also after a restart', async () => {
	await app.reload(`localStorage.setItem('locale', 'it')`);
	const italian = async () =>
		app.session.execute(
			`const el = document.querySelector('[data-testid="welcome-title"]');
			 return el && document.documentElement.lang === 'it' ? el.textContent : null;`
		);
	assert.equal(await waitFor(italian, { what: 'Italian texts' }), 'Ciao, Collezionista');
	app = await app.restart();
	assert.equal(await waitFor(italian, { what: 'Italian texts after a restart' }), 'Ciao, Collezionista');
});

test('data-theme follows the chosen mode', async () => {
	await app.waitForHooks();
	const theme = () => app.session.execute(`return document.documentElement.getAttribute('data-theme');`);
	for (const [mode, expected] of [
		['dark', 'night'],
		['light', 'bumblebee']
	]) {
		await app.session.execute(`window.__halvixTest.ThemeStore.mode = arguments[0];`, mode);
		assert.equal(await waitFor(async () => ((await theme()) === expected ? expected : null)), expected);
	}
	await app.reload(
		`localStorage.setItem('theme-mode', 'dark'); localStorage.setItem('theme-fav-dark', 'dracula')`
	);
	assert.equal(await waitFor(async () => ((await theme()) === 'dracula' ? 'dracula' : null)), 'dracula');
});
