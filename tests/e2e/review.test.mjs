// The shell in the real engine, as its key events come: navigation with Alt and a letter, history steps with
// Alt and the arrows, the search box's focus keys, the volume keys with their overlay, the scroll restore and
// where the mini player shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startDemoAppWithServer } from './lib/demo-server.mjs';
import { waitFor } from './lib/harness.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';

runInOwnNetwork(import.meta.url);

// The demo library gives the home screen something to show, so it does not send the user to the welcome screen.
// The availability checks probe its server every few seconds: without an answer its tracks leave the search
// hits a check round after the start, however far a test has got.
const app = await startDemoAppWithServer();

const origin = 'app://localhost';
const modifierKeys = { alt: '\uE00A', ctrl: '\uE009', shift: '\uE008' };
const namedKeys = { ArrowLeft: '\uE012', ArrowRight: '\uE014', Escape: '\uE00C' };

// Presses a key with its modifiers held, as a user would: modifiers down, key down and up, modifiers up.
function press(key, ...modifiers) {
	const held = modifiers.map((name) => modifierKeys[name]);
	const value = namedKeys[key] ?? key;
	const actions = [
		...held.map((m) => ({ type: 'keyDown', value: m })),
		{ type: 'keyDown', value },
		{ type: 'keyUp', value },
		...held.reverse().map((m) => ({ type: 'keyUp', value: m }))
	];
	return app.session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

const path = async () => new URL(await app.session.url()).pathname;
const searchFocused = () =>
	app.session.execute('return document.activeElement?.dataset.testid === "search-input";');

await app.session.navigate(`${origin}/app`);
await app.waitForHooks();
await waitFor(
	() =>
		app.session.execute('return document.querySelector("[data-testid=search-input]")?.disabled === false;'),
	{ what: 'search index ready' }
);

test('Alt with a letter moves between the main screens, Alt with an arrow steps through history', async () => {
	await app.goto('/app/browse');
	const steps = [
		[['h', 'alt'], '/app'],
		[['b', 'alt'], '/app/browse'],
		[['q', 'alt'], '/app/queue'],
		// Another modifier besides Alt matches nothing: going back after Alt+B must land on the queue.
		[['h', 'alt', 'shift'], '/app/queue'],
		[['b', 'alt'], '/app/browse'],
		[['ArrowLeft', 'alt'], '/app/queue'],
		[['ArrowLeft', 'alt'], '/app/browse'],
		[['ArrowRight', 'alt'], '/app/queue']
	];
	for (const [keys, expected] of steps) {
		await press(...keys);
		await waitFor(async () => (await path()) === expected, { what: `${keys.join('+')} to ${expected}` });
	}
});

test('Alt+H on the home screen, and Ctrl+K anywhere, put the focus in the search box', async () => {
	await app.goto('/app');
	await press('h', 'alt');
	await waitFor(searchFocused, { what: 'focus after Alt+H' });
	assert.equal(await path(), '/app');
	await press('Escape');
	await waitFor(async () => !(await searchFocused()), { what: 'focus gone after Escape' });
	await app.goto('/app/browse');
	await press('k', 'ctrl');
	await waitFor(searchFocused, { what: 'focus after Ctrl+K' });
});

// Before anything was played the native player has no output and keeps 100 (its own rule): the keys show
// the overlay with what the player answers, and the overlay goes again after the last change.
test('Alt+= and Alt+- ask the player for a volume step and show the overlay until it hides', async () => {
	const overlayText = () =>
		app.session.execute(
			'return document.querySelector("[data-testid=volume-overlay]")?.textContent.trim() ?? null;'
		);
	// The overlay is up for little more than a second: every text it shows is recorded as it appears,
	// so a slow poll cannot miss it.
	await app.session.execute(
		`window.__overlayTexts = [];
		 new MutationObserver(() => {
			const text = document.querySelector('[data-testid=volume-overlay]')?.textContent.trim();
			if (text) window.__overlayTexts.push(text);
		 }).observe(document.body, { subtree: true, childList: true, characterData: true });`
	);
	for (const key of ['=', '-']) {
		await app.session.execute('window.__overlayTexts.length = 0;');
		await press(key, 'alt');
		const { value } = await app.invoke('get_volume');
		const shown = `${Math.round(value.volume)}%`;
		await waitFor(() => app.session.execute('return window.__overlayTexts.includes(arguments[0]);', shown), {
			what: `Alt+${key}: overlay with ${shown}`
		});
		await waitFor(async () => (await overlayText()) === null, { what: `Alt+${key}: overlay hidden again` });
	}
});

test('going back to a scrolled list puts the content area where it was left', async () => {
	await app.session.setWindowRect({ width: 900, height: 600 });
	await app.goto('/app/search?q=Part');
	const content = 'document.getElementById("main-page-content")';
	await waitFor(
		() =>
			app.session.execute(
				`return document.querySelectorAll("[data-testid=track-card]").length === 20 &&
					${content}.scrollHeight - ${content}.clientHeight > 300;`
			),
		{ what: 'a results list taller than the window' }
	);
	await app.session.execute(`${content}.scrollTop = 300;`);
	await app.session.execute(`document.querySelector('#main-page-content a[href^="/app/album/"]').click();`);
	await waitFor(async () => (await path()).startsWith('/app/album/'), { what: 'album screen' });
	await app.session.execute(`${content}.scrollTop = 0;`);
	await press('ArrowLeft', 'alt');
	await waitFor(async () => (await path()) === '/app/search', { what: 'back on the results' });
	await waitFor(() => app.session.execute(`return ${content}.scrollTop === 300;`), {
		what: 'the results at the offset they were left at'
	});
});

test('the mini player shows with a current queue entry, except on the full player and the welcome screens', async () => {
	const bar = () => app.session.execute('return !!document.querySelector("[data-testid=player-bar]");');
	await app.goto('/app/queue');
	assert.equal(await bar(), false, 'empty queue');
	await app.run(`
		const { PlayQueue, PlayerState } = window.__halvixTest.Playback;
		PlayQueue.push({ trackId: 't1', index: 0, title: 'Song', artist: 'Artist' });
		PlayerState.currentTrack = 0;
		done(true);`);
	for (const [path, shown] of [
		['/app/queue', true],
		['/app/player', false],
		['/app/welcome/desktop', false],
		['/app/browse', true]
	]) {
		await app.goto(path);
		await waitFor(async () => (await bar()) === shown, {
			what: `mini player ${shown ? 'on' : 'off'} on ${path}`
		});
	}
	await app.run(`
		const { PlayQueue, PlayerState } = window.__halvixTest.Playback;
		PlayQueue.length = 0;
		PlayerState.currentTrack = -1;
		done(true);`);
});

test('Escape leaves the search box with its text, the results staying as they are', async () => {
	await app.goto('/app');
	const box = await app.session.find('[data-testid="search-input"]');
	await app.session.type(box, 'abc');
	await waitFor(async () => (await app.session.url()) === `${origin}/app/search?q=abc`, { what: 'results' });
	await press('Escape');
	await waitFor(async () => !(await searchFocused()), { what: 'focus gone after Escape' });
	assert.equal(
		await app.session.execute('return document.querySelector("[data-testid=search-input]").value;'),
		'abc'
	);
	assert.equal(await app.session.url(), `${origin}/app/search?q=abc`);
});
