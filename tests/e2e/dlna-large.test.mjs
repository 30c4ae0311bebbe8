// A media server with more albums than twenty pages of a hundred hold: a real MiniDLNA in a network
// namespace of the test's own, with the app in the same namespace, added by its address on the new-library
// screen as a user does. The scan finds every album and the ingest stores every one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './lib/harness.mjs';
import { writeNumberedAlbums } from './lib/media-files.mjs';
import { startServerWithApp } from './lib/minidlna.mjs';

// Past 2,000 by a part page. The server's own scan takes time that grows faster than the albums.
const ALBUMS = 2050;
const root = mkdtempSync(join(tmpdir(), 'halvix-dlna-large-'));
let albums;
let peers;
let app;

before(async () => {
	albums = writeNumberedAlbums(join(root, 'music'), ALBUMS, { artist: 'Shelf Keeper' });
	const mediaDir = join(root, 'music');
	peers = await startServerWithApp({
		prefix: 'halvix-dlna-large',
		mediaDir,
		dir: root,
		friendlyName: 'Great Shelf'
	});
	app = peers.app;
});

after(async () => {
	await peers?.stop();
	rmSync(root, { recursive: true, force: true });
});

const execute = (script, ...args) => app.session.execute(script, ...args);
const textOf = (css) =>
	execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null;`);

async function click(css) {
	const ready = `const e = document.querySelector(${JSON.stringify(css)}); return !!e && !e.disabled;`;
	await waitFor(() => execute(ready), { what: `${css} enabled`, timeout: 30000 });
	await app.session.click(await app.session.find(css));
}

test('every album of a server with more than 2,000 is found by the scan and ingested', async () => {
	await app.goto('/app/library/new/dlna');
	await waitFor(() => execute('return !!document.querySelector("[data-testid=library-lan-ip-input]");'), {
		what: 'the new-library screen'
	});
	await app.session.type(await app.session.find('[data-testid=library-lan-ip-input]'), '127.0.0.1');
	await waitFor(
		() =>
			execute('return document.querySelector("[data-testid=library-name-input]").value === "Great Shelf";'),
		{ what: 'the server name from its description' }
	);
	await click('[data-testid=btn-dlna-add-import]');
	await waitFor(async () => /^Found \d+ folders\.$/.test((await textOf('[data-testid=scan-result]')) ?? ''), {
		timeout: 120000,
		what: 'the scan report'
	});
	assert.equal(await textOf('[data-testid=scan-result]'), `Found ${ALBUMS} folders.`);

	await click('[data-testid=btn-ingest-metadata]');
	// The button opens the library's screen, which starts the ingest once it has loaded: the user sees it
	// start there before going on to the settings while the albums come in, the job running on in the page.
	// Leaving at once raced that screen's load, and on a loaded machine no ingest was ever started.
	// A finished job leaves the list of active ones: it is kept once seen.
	await waitFor(
		() =>
			app.inPage(
				`window.__ingestJob ??= hooks.Ingest.listJobs().find((j) => j.type === 'ingest');
				 done(!!window.__ingestJob);`
			),
		{ timeout: 60000, what: 'the ingest job to start' }
	);
	await app.inPage('await hooks.goto(args[0]);', '/app/settings');
	const ingest = await waitFor(
		() =>
			app.inPage(
				`const job = window.__ingestJob;
				 done(job.status === 'done' || job.status === 'failed'
					? { status: job.status, error: job.error?.message ?? null, errors: job.errors.length } : null);`
			),
		{ timeout: 900000, interval: 5000, what: 'the ingest job to end' }
	);
	assert.deepEqual(ingest, { status: 'done', error: null, errors: 0 });
	const stored = await app.inPage(
		'return (await hooks.db.albums.toArray()).map((a) => [a.title, a.tracks]);'
	);
	assert.deepEqual(
		stored.sort(),
		albums.map((title) => [title, 1])
	);
});
