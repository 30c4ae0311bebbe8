// The album screen in the real engine on the demo library: tracks and facts, Play following the
// availability monitor's probe of the demo server, an album whose library is not registered, and the
// like and Listen Later marks across a restart. The file runs in a network namespace of its own, so
// the stand-in on 127.0.0.1:8200 (or its absence) is this test's alone.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDemoServer, stopDemoServer } from './lib/demo-server.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';

runInOwnNetwork(import.meta.url);

let demoServer = await startDemoServer();
let app = await startApp({ args: ['--demo'] });
after(async () => {
	await app.stop();
	if (demoServer) await stopDemoServer(demoServer);
});

const execute = (script, ...args) => app.session.execute(script, ...args);
const query = (css) => execute(`return !!document.querySelector(${JSON.stringify(css)});`);
const textOf = (css) =>
	execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null;`);

/** Runs `body` in the page with `db`, the page's library database (through the test hooks). */
function withDatabase(body, ...args) {
	return app.inPage(
		`if (!hooks) throw new Error('no test hooks yet');
		 const db = hooks.db;
		 ${body}`,
		...args
	);
}

/** Through the page's router, as a link would: a driver navigation would load the whole page again. */
async function openAlbum(albumId) {
	const path = `/app/album/${encodeURIComponent(albumId)}`;
	await app.waitForHooks();
	await app.goto(path);
	const shown = 'return location.pathname === arguments[0] && !!document.querySelector("#album-info h1");';
	await waitFor(() => execute(shown, path), { what: `album ${albumId}` });
}

const playEnabled = () =>
	execute('return document.querySelector("#album-actions [aria-label=Play]")?.disabled === false;');

const demoAlbum = await waitFor(
	() => withDatabase('return (await db.albums.filter((a) => a.tracks > 0).first()) ?? null;'),
	{ what: 'the seeded demo library' }
);

test('the album screen shows its tracks and facts', async () => {
	await openAlbum(demoAlbum.albumId);
	assert.equal(await textOf('#album-info h1'), demoAlbum.title);
	assert.equal(await textOf('[data-testid="album-page-artist"]'), demoAlbum.albumartist);
	const titles = await execute(
		'return [...document.querySelectorAll("[data-testid=track-card] [data-testid=track-title]")].map((e) => e.textContent.trim());'
	);
	assert.equal(titles.length, demoAlbum.tracks);
	assert.match(titles[0], /\(Part 1\)$/);
	const facts = await textOf('#album-info p');
	assert.ok(facts.includes(String(demoAlbum.year)), facts);
	assert.ok(facts.includes(`${demoAlbum.tracks} tracks`), facts);
	assert.ok(await query('#album-info .badge'), 'badges');
});

test('Play follows the availability of the demo server', async () => {
	await openAlbum(demoAlbum.albumId);
	await waitFor(playEnabled, { what: 'Play enabled while the server answers' });
	assert.equal(await query('a[href="/app/library/demo-library"]'), false);

	await stopDemoServer(demoServer);
	demoServer = undefined;
	await waitFor(async () => !(await playEnabled()), {
		what: 'Play disabled once nothing answers',
		// A check round waits out two pings when nothing answers, on a five-second timer.
		timeout: 30000
	});
	assert.equal(
		await execute('return document.querySelector("#album-actions [aria-label=Enqueue]").disabled;'),
		true
	);
	assert.equal(await textOf('a[href="/app/library/demo-library"]'), 'Library is offline');

	demoServer = await startDemoServer();
	await waitFor(playEnabled, {
		what: 'Play enabled again once the server answers',
		timeout: 30000
	});
});

test('an album whose library is not registered is shown, not playable, with one notice', async () => {
	await withDatabase(
		`const album = await db.albums.get(args[0]);
		 await db.albums.put({ ...album, albumId: 'ghost-album', title: 'Ghost Album', libraryId: 'ghost-library' });`,
		demoAlbum.albumId
	);
	await openAlbum('ghost-album');
	assert.equal(await textOf('#album-info h1'), 'Ghost Album');
	await waitFor(() => query('#permanent [role="alert"]'), { what: 'the notice' });
	const notices = await execute(
		'return [...document.querySelectorAll("#permanent [role=alert]")].map((e) => e.textContent);'
	);
	assert.equal(
		notices.filter((n) => n.includes('CRITICAL | Library not found | id: ghost-library')).length,
		1
	);
	assert.equal(await playEnabled(), false);
});

test('like and Listen Later stay across a restart', async () => {
	await openAlbum(demoAlbum.albumId);
	const like = await app.session.find('#album-actions [aria-label="Like"]');
	await app.session.click(like);
	await waitFor(() => query('#album-actions [aria-label="Unlike"]'), { what: 'album liked' });
	const later = await app.session.find('[data-testid="track-card"] [aria-label="Add to Listen Later"]');
	await app.session.click(later);
	await waitFor(() => query('[data-testid="track-card"] [aria-label="Remove from Listen Later"]'), {
		what: 'track in Listen Later'
	});

	app = await app.restart();
	await openAlbum(demoAlbum.albumId);
	await waitFor(() => query('#album-actions [aria-label="Unlike"]'), { what: 'album still liked' });
	const firstInListenLater = () =>
		execute(
			'return !!document.querySelector("[data-testid=track-card]").querySelector("[aria-label=\'Remove from Listen Later\']");'
		);
	await waitFor(firstInListenLater, { what: 'first track still in Listen Later' });
});
