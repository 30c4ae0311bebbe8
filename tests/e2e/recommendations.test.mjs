// The similar-albums screen in the real engine: the title of a proposed album, clicked, reaches the
// desktop's browser (a stand-in default handler) with the album's release-group page.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { installDesktopBrowser } from './lib/desktop-browser.mjs';
import { newProfile, startApp, waitFor } from './lib/harness.mjs';

const profile = newProfile();
const browser = installDesktopBrowser(profile);
const app = await startApp({ profile, env: browser.env });
after(() => app.stop());

const mbid = '5b11f4ce-a62d-471e-81fc-a69a8278c7da';

test("a proposed album's title opens its release-group page with the desktop", async () => {
	await app.waitForHooks();
	await app.inPage(
		`await hooks.db.albums.put({ albumId: 'al-seed', title: 'Harbour Lights', albumartist: 'Marlow Finch',
		   libraryIds: [], sourceIds: [] });
		 await hooks.db.recommendations.add({
		   date: '2026-03-01T10:00:00.000Z', seedItemId: 'al-seed', seedItemType: 'album',
		   seedItem: { id: 'al-seed', type: 'album', label: 'Harbour Lights by Marlow Finch' },
		   mbQueries: [], strategy: 'three-queries-local-mix', status: 'completed',
		   finalList: [{ mbid: args[0], title: 'Low Tide', artist: 'The Tide Choir', year: '1999',
		     origins: ['discovery-genre'] }] });`,
		mbid
	);
	await app.goto('/app/album/al-seed/recommended');
	const title = await waitFor(() => app.session.find('[data-testid=album-title]'), {
		what: 'the proposed album'
	});
	await app.session.click(title);
	await waitFor(() => browser.opened().length > 0, { what: 'the desktop browser to be handed an address' });
	assert.deepEqual(browser.opened(), [`https://listenbrainz.org/release-group/${mbid}`]);
	assert.equal(
		await app.session.execute('return location.pathname;'),
		'/app/album/al-seed/recommended',
		'the page stays where it was'
	);
});
