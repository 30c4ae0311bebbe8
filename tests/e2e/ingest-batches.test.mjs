// A folder library of more albums than one store transaction takes, ingested in the real engine: every
// batch is stored and the job reports no error. The engine's IndexedDB commits a transaction as soon as
// no request of it is pending, which fake-indexeddb does not show for every await.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './lib/harness.mjs';
import { writeNumberedAlbums } from './lib/media-files.mjs';
import { createFolderLibrary, scanAndIngest } from './lib/libraries.mjs';

// More than one batch of the ingest's stores, the last one short.
const ALBUMS = 60;
const folder = mkdtempSync(join(tmpdir(), 'halvix-ingest-batches-'));
const root = join(folder, 'music');
writeNumberedAlbums(root, ALBUMS, { artist: 'Shelf Keeper' });

let app;
let libraryId;
before(async () => {
	app = await startApp();
	await app.session.navigate('app://localhost/app/settings');
	await app.waitForHooks();
	await app.session.timeouts(120000);
	libraryId = await createFolderLibrary(app, root, 'Shelf');
});
after(async () => {
	await app?.stop();
	rmSync(folder, { recursive: true, force: true });
});

test('a library of more albums than one store batch is ingested whole, with no error', async () => {
	const [, ingest] = await scanAndIngest(app, libraryId);
	const stored = await app.inPage(
		`const folders = await hooks.db.folders.toArray();
		 return { albums: await hooks.db.albums.count(), synced: [...new Set(folders.map((f) => f.synced))] };`
	);
	const errors = [...new Set(ingest.errors.map((e) => `${e.name}: ${e.content}`))];
	assert.deepEqual(
		{ ingest: { status: ingest.status, failed: ingest.errors.length, errors, error: ingest.error }, stored },
		{
			ingest: { status: 'done', failed: 0, errors: [], error: null },
			stored: { albums: ALBUMS, synced: [2] }
		}
	);
});
