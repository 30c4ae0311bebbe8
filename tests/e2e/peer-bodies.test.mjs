// Album bodies a LAN host may send the running app's export server: one nested 200,000 deep, one of
// 140,000 short members, one of 90,000 members whose keys share one hash, and one of 600,000 list
// items. All are refused, and the app answers on. The file runs in a network namespace of its own, so
// the export server has a LAN address to serve on.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { collidingKeys, libstdcxxHash } from './lib/colliding-keys.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';

runInOwnNetwork(import.meta.url);

// Made before the app starts: making them holds this process for half a minute on a loaded machine, and a
// connection kept from an earlier request would sit idle past the server's idle time meanwhile, closed
// under the next request that went out on it.
const keys = collidingKeys(90000);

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
		text: 'Invalid album record: it holds more than 10000 object members and array items'
	});
	await assertAnswering();
});

const tooManyEntries = {
	status: 400,
	text: 'Invalid album record: it holds more than 10000 object members and array items'
};

// The bound holds while the body is read: a body cut short past its 10,000th entry is refused for its
// size, as the whole one is, since the reader never gets to its end.
test('an album body of 90,000 members whose keys share one hash is refused at the bound, whole or cut short', async () => {
	// The walk stands on a model of the toolchain's string hash; its value for one text is the check.
	assert.equal(libstdcxxHash('halvix'), 0x33637ed8cf847976n);
	assert.equal(new Set(keys).size, keys.length);
	for (const key of keys.slice(0, 100)) assert.equal(libstdcxxHash(key), 0n, key);
	const members = keys.map((key) => `${JSON.stringify(key)}:0`).join(',');
	// Not by replace(): a key may hold "$&".
	const whole = `${JSON.stringify(album).slice(0, -1)},${members}}`;
	assert.ok(whole.length < 2 * 1024 * 1024, `${whole.length} bytes`);
	for (const body of [whole, whole.slice(0, -1)]) assert.deepEqual(await put(body), tooManyEntries);
	await assertAnswering();
});

test('an album body of 600,000 styles is refused before the page has to take it', async () => {
	const body = JSON.stringify({ ...album, styles: new Array(600000).fill('') });
	assert.ok(body.length < 2 * 1024 * 1024, `${body.length} bytes`);
	assert.deepEqual(await put(body), tooManyEntries);
	await assertAnswering();
});
