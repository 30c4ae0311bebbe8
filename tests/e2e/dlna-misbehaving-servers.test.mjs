// A Refresh, in the real app, of a library on a media server that misbehaves as some do: one whose total is
// each page's own count, with its pages capped or not, one that answers short pages with a total of 0, one
// that ignores the starting index, one that answers a page empty once, and one whose own indexer removes or
// adds albums while the scan walks it. Every album the server holds stays in the library; a listing that cannot
// be trusted fails the scan with its reason, and nothing is deleted. The stand-in server answers on the
// fixed port 8200, so the file runs in a network namespace of its own.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/harness.mjs';
import { createDlnaLibrary, scanAndIngest } from './lib/libraries.mjs';
import { writeNumberedAlbums } from './lib/media-files.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';
import { ALBUM_CONTAINER, startScriptedMediaServer } from './lib/scripted-media-server.mjs';

runInOwnNetwork(import.meta.url);

// More than a page of 100 albums: a walk goes wrong at its second page.
const HELD = 120;
const root = mkdtempSync(join(tmpdir(), 'halvix-dlna-misbehaving-'));
const titles = writeNumberedAlbums(join(root, 'music'), HELD + 2, { artist: 'Shelf Keeper' });
const albums = new Map(
	titles.map((title, i) => {
		const file = join(root, 'music', `Album ${String(i + 1).padStart(5, '0')}`, '01.flac');
		return [i + 1, { title, file }];
	})
);
const server = await startScriptedMediaServer({
	albums,
	order: [],
	friendlyName: 'Uneven Shelf',
	udn: 'uuid:4d696e69-444c-164e-9d41-00000000a1b2'
});
after(async () => {
	await server.stop();
	rmSync(root, { recursive: true, force: true });
});

/** Changes the server's albums once, just before it answers the scan's request for the second page. */
const betweenPages = (edit) => {
	let changed = false;
	return (objectId, start) => {
		if (objectId !== ALBUM_CONTAINER || start === 0 || changed) return;
		changed = true;
		edit(server.state.order);
	};
};

const cases = [
	{ server: "gives each page's own count as its total", misbehave: () => ({ pageTotal: true }) },
	{
		server: "answers 50 albums at most, giving each page's own count as its total",
		misbehave: () => ({ cap: 50, pageTotal: true })
	},
	{
		server: 'answers the scan’s second page empty once, below its total',
		misbehave: () => {
			let glitched = false;
			return {
				emptyPage: (objectId, start) =>
					objectId === ALBUM_CONTAINER && start === 100 && !glitched && (glitched = true)
			};
		}
	},
	{
		server: 'answers 50 albums at most, giving 0 as its total',
		misbehave: () => ({ cap: 50, zeroTotal: true })
	},
	{
		server: 'ignores StartingIndex, giving the right total',
		misbehave: () => ({ ignoresStart: true }),
		// Found at the top level already: past its short first page, asked once more as a server that caps
		// its pages may need, the server answers the same children again.
		errors: [
			'LIBRARY REFRESH | DLNA listing of container 1 from entry 2 brings only entries ' +
				'listed before: the server may not honour StartingIndex'
		]
	},
	{
		server: 'loses an album while the scan is between two pages',
		misbehave: () => ({ beforeAnswer: betweenPages((order) => order.splice(10, 1)) })
	},
	{
		server: 'loses 30 albums while the scan is between two pages, more than it has still to list',
		misbehave: () => ({ beforeAnswer: betweenPages((order) => order.splice(0, 30)) })
	},
	{
		// A new album came before the Refresh, the last of the first page; the server's indexer puts another
		// one in front while the scan walks on, so the first new one comes again on the second page.
		server: 'gains albums, one while the scan is between two pages',
		before: (order) => order.splice(99, 0, HELD + 1),
		misbehave: () => ({ beforeAnswer: betweenPages((order) => order.unshift(HELD + 2)) })
	}
];

const storedTitles = (app) =>
	app.inPage('return (await hooks.db.albums.toArray()).map((album) => album.title).sort();');

async function click(app, css) {
	const ready = `const e = document.querySelector(${JSON.stringify(css)}); return !!e && !e.disabled;`;
	await waitFor(() => app.session.execute(ready), { what: `${css} enabled`, timeout: 30000 });
	await app.session.click(await app.session.find(css));
}

for (const { server: kind, misbehave, before, errors = [] } of cases) {
	const outcome = errors.length > 0 ? 'fails its scan, deleting nothing' : 'keeps every album it holds';
	test(`a Refresh of a library on a server that ${kind} ${outcome}`, async () => {
		server.state.order = Array.from({ length: HELD }, (_, i) => i + 1);
		server.state.misbehave = {};
		const app = await startApp();
		try {
			await app.waitForHooks();
			await app.session.timeouts(120000);
			const libraryId = await createDlnaLibrary(app, server.location);
			for (const job of await scanAndIngest(app, libraryId)) assert.equal(job.status, 'done', job.error);
			assert.deepEqual(await storedTitles(app), titles.slice(0, HELD));

			before?.(server.state.order);
			server.state.misbehave = misbehave();
			await app.goto(`/app/library/${encodeURIComponent(libraryId)}`);
			await app.inPage(
				'hooks.LibraryRegistry.updateLibrary(args[0], { lastScannedAt: undefined });',
				libraryId
			);
			await click(app, '[data-testid="btn-library-refresh"]');
			// The scan records its time only when it ends done, and its ingest follows; one that fails says why
			// in the error list.
			const shown = await waitFor(
				() =>
					app.inPage(
						`const scannedAt = hooks.LibraryRegistry.getLibrary(args[0]).lastScannedAt;
						 const errors = hooks.errorList.list.map((notice) => notice.message);
						 const busy = hooks.Ingest.listJobs().some((job) => job.libraryId === args[0]);
						 return !busy && (scannedAt || errors.length > 0) && { errors };`,
						libraryId
					),
				{ timeout: 120000, what: 'the Refresh to end' }
			);
			assert.deepEqual(shown.errors, errors);
			const held = server.state.order.map((n) => albums.get(n).title).sort();
			assert.deepEqual(await storedTitles(app), held);
		} finally {
			await app.stop();
		}
	});
}
