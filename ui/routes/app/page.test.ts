// The home screen's load step: where a user with nothing to show is sent.
import 'fake-indexeddb/auto';
import { isRedirect } from '@sveltejs/kit';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { db } from '$lib/db/database';
import { libraries, type LibraryRecord } from '$lib/db/library-registry.svelte';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { load } from './+page';

const library = { libraryId: 'lib-a', type: 'filesystem', enabled: false } as LibraryRecord;

beforeEach(() => clearAllTables());
afterEach(() => libraries.splice(0));

async function redirectOf(run: () => Promise<unknown>): Promise<string | undefined> {
	try {
		await run();
		return undefined;
	} catch (thrown) {
		if (!isRedirect(thrown)) throw thrown;
		expect(thrown.status).toBe(302);
		return thrown.location;
	}
}

it.each([
	['no library, not even a disabled one', [], 0, '/app/welcome'],
	['a disabled library and no album', [library], 0, '/app/libraries'],
	['no library but albums left over', [], 1, '/app/welcome'],
	['a library with an album', [library], 1, undefined]
])('with %s it leads to %s', async (_case, registered, albums, location) => {
	libraries.push(...registered);
	if (albums) await db.albums.put(album('album-1'));
	expect(await redirectOf(() => load())).toBe(location);
});
