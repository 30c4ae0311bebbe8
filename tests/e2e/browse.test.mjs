// The home and browse screens on the demo library in the real engine: random picks kept across a
// restart, the sections with their cards, links and collection counts, paging, and an unknown key.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './lib/harness.mjs';

let app = await startApp({ args: ['--demo'] });
after(() => app.stop());

const origin = 'app://localhost';
const exec = (script, ...args) => app.session.execute(script, ...args);

async function open(path) {
	await app.session.navigate(`${origin}${path}`);
	await app.waitForHooks(`test hooks on ${path}`);
}

const albumIdsIn = (testId) =>
	exec(
		`return [...document.querySelectorAll('[data-testid="' + arguments[0] + '"] [data-testid="album-title-link"]')]
			.map((link) => link.getAttribute('href').split('/').pop());`,
		testId
	);
const headerTitle = () =>
	exec('return document.querySelector("#main-page-content header h1")?.textContent.trim() ?? null;');

/** The newest stored draw of the home screen's picks, and how many draws there were. */
const storedPicks = () =>
	app.inPage(`
		const rows = await window.__halvixTest.db.selections.where('key').equals('random-album-selection').toArray();
		done({ draws: rows.length, ids: (rows.at(-1)?.selectedIds ?? []).toSorted() });`);

async function shownPicks() {
	await open('/app');
	const expected = await app.inPage(
		'done(Math.min(6, await window.__halvixTest.db.albums.where("tracks").between(6, 1000).count()));'
	);
	assert.ok(expected > 0, 'the demo library holds albums of 6 tracks or more');
	return waitFor(
		async () => {
			const ids = await albumIdsIn('random-albums');
			return ids.length === expected && ids;
		},
		{ what: 'the random picks' }
	);
}

test('home shows six random picks, the same ones after a restart, and a new draw on refresh', async () => {
	const first = await shownPicks();
	assert.deepEqual(await storedPicks(), { draws: 1, ids: first.toSorted() });

	app = await app.restart();
	assert.deepEqual(await shownPicks(), first);
	assert.equal((await storedPicks()).draws, 1);

	const drawnAt = () =>
		exec('return document.querySelector("[data-testid=random-albums-refresh]").dataset.lastUpdate;');
	const before = await drawnAt();
	await exec('document.querySelector("[data-testid=random-albums-refresh]").click(); return true;');
	await waitFor(async () => (await drawnAt()) !== before, { what: 'a new draw' });
	const redrawn = await storedPicks();
	assert.equal(redrawn.draws, 2);
	assert.deepEqual((await albumIdsIn('random-albums')).toSorted(), redrawn.ids);
});

/** Album counts of every collection, worked out here from the rows themselves. */
const expectedCounts = () =>
	app.inPage(`
		const { db } = window.__halvixTest;
		const albums = await db.albums.toArray();
		const listed = (keep) => albums.filter((a) => a.tracks > 0 && keep(a)).length;
		const counts = {
			eps: listed((a) => a.format === 'ep' || a.format === 'single'),
			lps: listed((a) => a.format === 'lp'),
			'box-sets': listed((a) => a.format === 'box-set'),
			'incomplete-lps': albums.filter((a) => a.format === 'lp' && a.tracks >= 1 && a.tracks <= 5).length,
			vinyl: listed((a) => a.media === 'vinyl'),
			'missing-mbid': albums.filter((a) => a.musicbrainz?.status === 'none').length,
			duplicates: albums.filter((a) => a.libraryIds?.length >= 2).length,
			'folder-duplicates': albums.filter((a) => a.sourceIds?.length >= 2).length,
			'sync-failed': albums.filter((a) => a.musicbrainz?.enrichError !== undefined).length,
			'latest-albums': albums.length,
			offline: await db.downloads.where('type').equals('album').count()
		};
		const types = { studio: 'studio', live: 'live', compilations: 'compilation', collections: 'collection',
			soundtracks: 'soundtrack', 'dj-mixes': 'dj-mix', 'remix-albums': 'remix-album',
			'rock-operas': 'rock-opera', audiobooks: 'audiobook', interviews: 'interview', demos: 'demo' };
		for (const [key, type] of Object.entries(types)) counts[key] = listed((a) => a.type === type);
		for (const genre of ['classical', 'rock', 'pop', 'electronic', 'jazz-blues', 'hip-hop-rnb', 'folk-world',
			'stage-screen', 'childrens-religious', 'non-music']) counts[genre] = listed((a) => a.genre === genre);
		done(counts);`);

const sections = [
	// section, its cards, its links, the keys whose screens belong elsewhere
	['personal', 5, ['library-demo-library'], ['liked', 'listen-later', 'playlist']],
	['organize', 6, [], ['missing-sources']],
	['format', 4, 11, []],
	['genre', 10, [], []]
];

test('each section lists its cards and links, and each collection shows its album count', async () => {
	await open('/app/browse');
	const counts = await expectedCounts();
	assert.ok(counts.lps > 20, 'the demo library holds more than 20 LPs');
	for (const [section, cards, links, elsewhere] of sections) {
		await open(`/app/browse/${section}`);
		await waitFor(() => exec('return !!document.querySelector("[data-testid=browse-section-cards]");'), {
			what: `section ${section}`
		});
		const shown = await exec(`
			const ids = (css) => [...document.querySelectorAll(css)].map((e) => e.dataset.testid);
			return { cards: ids('[data-testid=browse-section-cards] > *'),
				links: ids('[data-testid=browse-section-links] > a'),
				disabled: ids('[data-testid=browse-section-cards] > [role=presentation]') };`);
		assert.equal(shown.cards.length, cards, section);
		if (Array.isArray(links)) assert.deepEqual(shown.links, links, section);
		else assert.equal(shown.links.length, links, section);
		assert.deepEqual(shown.disabled, section === 'personal' ? ['category-playlist'] : [], section);

		const keys = [...shown.cards.map((id) => id.replace(/^category-/, '')), ...shown.links].filter(
			(key) => !elsewhere.includes(key) && key in counts
		);
		for (const key of keys) {
			const selector = shown.links.includes(key)
				? `[data-testid="${key}"]`
				: `[data-testid="category-${key}"]`;
			// Going back changes the address before the section is drawn again, so wait for the element.
			await waitFor(
				() =>
					exec(
						'const element = document.querySelector(arguments[0]); element?.click(); return !!element;',
						selector
					),
				{ what: `the ${key} entry` }
			);
			await waitFor(async () => (await headerTitle())?.endsWith(`(${counts[key]})`), {
				what: `the count of ${key}`
			});
			await waitFor(
				async () => (await albumIdsIn('collection-albums')).length === Math.min(counts[key], 20),
				{
					what: `the first page of ${key}`
				}
			);
			await exec('history.back(); return true;');
			await waitFor(async () => (await app.session.url()) === `${origin}/app/browse/${section}`, {
				what: `back to ${section}`
			});
		}
	}
});

test('a collection of more than 20 albums loads 20 at a time as the grid scrolls', async () => {
	await open('/app/browse/lps');
	const total = (await expectedCounts()).lps;
	const shown = async () => (await albumIdsIn('collection-albums')).length;
	// The end marker sits right after the grid; bringing it into view asks for the next page. The observer
	// reacts to changes it sees at rendering, so it must first see the marker pushed out by the new rows.
	const scrollToEnd = () =>
		app.inPage(`
			await new Promise((frame) => requestAnimationFrame(() => requestAnimationFrame(frame)));
			document.querySelector('[data-testid=collection-albums]').nextElementSibling.scrollIntoView();
			done(true);`);
	const sizes = [];
	while (sizes.length === 0 || sizes.at(-1) < total) {
		const before = sizes.at(-1) ?? 0;
		sizes.push(
			await waitFor(async () => (await shown()) > before && shown(), { what: `more than ${before}` })
		);
		await scrollToEnd();
	}
	// The demo library's size is drawn at its seeding (20 artists of 1 to 5 albums): now and then it holds no
	// third page, and the grid is then right to end at the second.
	const pages = Math.ceil(total / 20);
	assert.ok(sizes.length >= Math.min(3, pages), `pages seen: ${sizes} of ${total} albums`);
	for (const size of sizes)
		assert.ok(size % 20 === 0 || size === total, `pages seen: ${sizes} of ${total} albums`);
	assert.equal(new Set(await albumIdsIn('collection-albums')).size, total);
	await scrollToEnd();
	assert.equal(await shown(), total);
});

test('an artist shows their albums, oldest first, under their name', async () => {
	await open('/app/browse');
	const artist = await app.inPage(`
		const { db } = window.__halvixTest;
		const albums = await db.albums.toArray();
		const byArtist = Map.groupBy(albums, (a) => a.artistId);
		const [artistId, own] = [...byArtist].sort((a, b) => b[1].length - a[1].length)[0];
		const { name } = await db.artists.get(artistId);
		done({ artistId, name, years: own.map((a) => a.year).toSorted((a, b) => a - b) });`);
	await open(`/app/artist/${artist.artistId}`);
	await waitFor(async () => (await albumIdsIn('artist-albums')).length === artist.years.length, {
		what: 'the artist albums'
	});
	const title = await exec(
		'return document.querySelector("[data-testid=artist-albums]").previousElementSibling?.querySelector("h2")?.textContent.trim();'
	);
	assert.equal(title, artist.name);
	const years = await exec(
		'return [...document.querySelectorAll("[data-testid=artist-albums] > *")].map((card) => Number(card.textContent.match(/\\b(19|20)\\d\\d\\b/)?.[0]));'
	);
	assert.deepEqual(years, artist.years);
});

test('an unknown browse key shows the app error page', async () => {
	await open('/app/browse/jazz');
	await waitFor(() => exec('return !!document.querySelector("[data-testid=app-error-message]");'), {
		what: 'the error page'
	});
	assert.equal(
		await exec('return document.querySelector("[data-testid=app-error-message]").textContent.trim();'),
		'Unknown browse category: jazz'
	);
});

test('the browse start, liked and listen-later screens show what was played, liked and saved', async () => {
	await open('/app/browse');
	const made = await app.inPage(`
		const { db } = window.__halvixTest;
		const [played, liked] = await db.albums.limit(2).toArray();
		const tracks = (await db.tracks.where('albumId').equals(played.albumId).toArray()).slice(0, 3);
		const at = new Date().toISOString();
		await db.playbackHistory.bulkAdd(tracks.map((track, i) => ({ trackId: track.trackId, albumId: played.albumId,
			rendererId: 'local-renderer', timestamp: Date.now() + i, playbackDuration: 30, playbackPercentage: 50 })));
		await db.likes.bulkAdd([{ itemId: 'deleted-album', type: 'album', date: at }, { itemId: liked.albumId, type: 'album', date: at }]);
		await db.playlists.put({ id: 'listen-later', name: 'Listen Later', createdAt: at, updatedAt: at });
		await db.playlistTracks.bulkAdd(['deleted-track', tracks[0].trackId, tracks[1].trackId].map((trackId, position) =>
			({ playlistId: 'listen-later', trackId, position, addedAt: at })));
		done({ played: played.albumId, liked: liked.albumId, titles: tracks.map((track) => track.title) });`);
	const titlesIn = (testId) =>
		exec(
			`return [...document.querySelectorAll('[data-testid="' + arguments[0] + '"] [data-testid="track-title"]')]
				.map((title) => title.textContent.trim());`,
			testId
		);

	await open('/app/browse');
	await waitFor(async () => (await albumIdsIn('latest-listened-albums')).length === 1, {
		what: 'played album'
	});
	assert.deepEqual(await albumIdsIn('latest-listened-albums'), [made.played]);
	assert.deepEqual(await titlesIn('recent-tracks'), made.titles.toReversed());

	await open('/app/browse/liked');
	// The count is of likes, the one of a deleted album included.
	await waitFor(async () => (await headerTitle()) === 'Liked Albums (2)', { what: 'the liked count' });
	assert.deepEqual(await albumIdsIn('liked-albums'), [made.liked]);

	await open('/app/browse/listen-later');
	await waitFor(async () => (await titlesIn('listen-later-tracks')).length === 2, { what: 'saved tracks' });
	assert.deepEqual(await titlesIn('listen-later-tracks'), made.titles.slice(0, 2));
});
