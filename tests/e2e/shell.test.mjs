// The routes and the app shell in the real engine: error pages, the search box leading to the results,
// the toasts of the error list, and the route flags that hide the top bar and the mini player.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startDemoAppWithServer } from './lib/demo-server.mjs';
import { waitFor } from './lib/harness.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';

runInOwnNetwork(import.meta.url);

// The demo library gives the home screen something to show, so it does not send the user to the welcome screen;
// its server answering keeps its tracks among the hits.
const app = await startDemoAppWithServer();

const origin = 'app://localhost';
const shown = (css) => app.session.execute(`return !!document.querySelector(${JSON.stringify(css)});`);
const textOf = (css) =>
	app.session.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null;`);

async function open(path) {
	await app.session.navigate(`${origin}${path}`);
	await waitFor(() => shown('#main-page-content, [data-testid="error-status"]'), { what: `page ${path}` });
}

test('a path outside every route shows the root error page with its status and path', async () => {
	await app.session.navigate(`${origin}/x`);
	await waitFor(() => textOf('[data-testid="error-status"]'), { what: 'root error page' });
	assert.equal(await textOf('[data-testid="error-status"]'), '404');
	assert.equal(await textOf('[data-testid="error-message"]'), 'Not found: /x');
});

test('"/" leads to "/app" with its query string', async () => {
	await app.session.navigate(`${origin}/?x=1`);
	await waitFor(async () => (await app.session.url()) === `${origin}/app?x=1`, { what: 'redirect' });
});

test('typing in the search box leads to the results after the debounce, clearing it goes home', async () => {
	await open('/app');
	await waitFor(
		() => app.session.execute('return !document.querySelector("[data-testid=search-input]").disabled;'),
		{
			what: 'search index ready'
		}
	);
	const box = await app.session.find('[data-testid="search-input"]');
	await app.session.type(box, 'abc');
	await waitFor(async () => (await app.session.url()) === `${origin}/app/search?q=abc`, { what: 'results' });
	await app.session.type(box, '\uE003\uE003\uE003');
	await waitFor(async () => (await app.session.url()) === `${origin}/app`, { what: 'home again' });
});

test('21 pushed errors show the newest 20 toasts', async () => {
	await open('/app');
	await app.waitForHooks();
	await app.session.execute(`
		const { errorList } = window.__halvixTest;
		for (let i = 1; i <= 21; i++) errorList.push({ message: 'failure ' + i, type: 'error' });`);
	await waitFor(() => shown('#permanent [role="alert"]'), { what: 'toasts' });
	const messages = await app.session.execute(
		'return [...document.querySelectorAll("#permanent [role=alert]")].map((e) => e.textContent);'
	);
	assert.equal(messages.length, 20);
	assert.ok(!messages.some((m) => /failure 1(?!\d)/.test(m)));
	assert.ok(messages.some((m) => m.includes('failure 21')));
});

test('the top bar shows only where the route flags leave it on; the dock shows everywhere', async () => {
	const cases = [
		['/app/queue', true],
		['/app/libraries', false],
		['/app/library/new', false],
		['/app/settings', false],
		['/app/player', false],
		['/app/welcome/desktop', false]
	];
	for (const [path, topBar] of cases) {
		await open(path);
		assert.equal(await shown('[data-testid="top-bar"]'), topBar, path);
		assert.ok(await shown('[data-testid="dock-narrow"]'), path);
	}
});

test('an album the database does not hold shows the app error page inside the shell', async () => {
	await open('/app/album/nope');
	await waitFor(() => shown('[data-testid="app-error"]'), { what: 'app error page' });
	assert.equal(await textOf('[data-testid="app-error"] h1'), 'Page not found.');
	assert.equal(await textOf('header h1'), 'Page not found.');
	assert.equal(await textOf('[data-testid="app-error-message"]'), 'Album not found: nope');
	assert.ok(await shown('[data-testid="dock-narrow"]'));
});

test('a query with one letter wrong still finds the track', async () => {
	await open('/app');
	await app.waitForHooks();
	// The demo's titles are made of a few words that its albums and artists share, so a demo track can rank
	// below the rows shown even for its whole title; a word no other track has is found by its typo alone.
	await app.inPage(
		`const [first] = await hooks.db.tracks.limit(1).toArray();
		 await hooks.db.tracks.put({ ...first, trackId: 'own-words', title: 'Marmalade Quixote' });`
	);
	// The next load builds the index again, as it holds one track more than the last build.
	await app.reload();
	await waitFor(
		() =>
			app.session.execute('return document.querySelector("[data-testid=search-input]")?.disabled === false;'),
		{ what: 'search index ready' }
	);
	await app.session.type(await app.session.find('[data-testid="search-input"]'), 'Quixite');
	await waitFor(
		() =>
			app.session.execute(
				'return [...document.querySelectorAll("[data-testid=track-title]")].some((e) => e.textContent.trim() === "Marmalade Quixote");'
			),
		{ what: '"Marmalade Quixote" among the hits of "Quixite"' }
	);
});
