// Album bodies a LAN host may send the running app's export server: one nested 200,000 deep and one of
// 140,000 short members. Both are refused, and the app answers on. The file runs in a network namespace
// of its own, so the export server has a LAN address to serve on.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './lib/harness.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';

runInOwnNetwork(import.meta.url);

const app = await startApp({ args: ['--demo'] });
after(() => app.stop());

const albumUrl = `http://127.0.0.1:${app.env.EXPORT_SERVER_PORT}/album`;
let album;

before(async () => {
	await app.waitForHooks();
	album = await waitFor(() => app.inPage('return (await hooks.db.albums.toCollection().first()) ?? null;'), {
		what: 'the seeded demo library'
	});
	await waitFor(() => /SYNC SERVER \| Started successfully/.test(app.log()), { what: 'the export server' });
});

async function put(body) {
	const response = await fetch(albumUrl, {
		method: 'PUT',
		headers: { 'content-type': 'application/json' },
		body
	});
	return { status: response.status, text: await response.text() };
}

// The app still serves a peer, and the page's commands still answer.
async function assertAnswering() {
	assert.equal(app.child.exitCode, null, app.output());
	assert.equal((await put(JSON.stringify(album))).status, 200);
	assert.equal((await app.invoke('get_volume')).ok, true);
}

const withExtra = (extra) => JSON.stringify(album).replace(/}$/, `,"extra":${extra}}`);

test('an album body nested 200,000 deep is refused as JSON that cannot be read', async () => {
	const depth = 200000;
	const answer = await put(withExtra('['.repeat(depth) + ']'.repeat(depth)));
	assert.deepEqual(answer, {
		status: 400,
		text: 'Failed to parse the request body as JSON: the value nests deeper than 64 levels'
	});
	await assertAnswering();
});

test('an album body of 140,000 short members is refused before the page has to take it', async () => {
	const members = Array.from({ length: 140000 }, (_, i) => `"m${i}":0`).join(',');
	const body = JSON.stringify(album).replace(/}$/, `,${members}}`);
	assert.ok(body.length < 2 * 1024 * 1024, `${body.length} bytes`);
	assert.deepEqual(await put(body), {
		status: 400,
		text: 'Invalid album record: it holds more than 10000 object members'
	});
	await assertAnswering();
});
