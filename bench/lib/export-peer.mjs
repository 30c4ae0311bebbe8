// What a LAN peer of the export server needs of a running app started with --demo: an album the
// library holds, once the page has seeded it and the export server has started.
import { waitFor } from '../../tests/e2e/lib/harness.mjs';

export async function heldAlbum(app) {
	await app.waitForHooks();
	const album = await waitFor(
		() => app.inPage('return (await hooks.db.albums.toCollection().first()) ?? null;'),
		{ what: 'the seeded demo library' }
	);
	await waitFor(() => /SYNC SERVER \| Started successfully/.test(app.log()), { what: 'the export server' });
	return album;
}
