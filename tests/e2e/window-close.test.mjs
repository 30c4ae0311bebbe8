// Closing the window or quitting the app keeps every change the page made just before: an album enqueued on
// its screen and a renderer found on the LAN (a change the page writes a moment later, so that a discovery's
// many answers write once), then at once a close request (as the window's close button sends), the
// automation closing the window, or a request to end the process (as the session's end sends); the app
// left to end by itself and started again on the same profile holds the queue and the renderers the page
// held, round after round. The player closed right after another album began playing comes back on that
// album's first track, not at the former album's place. The demo library's server stand-in answers on its
// fixed port, so the file runs in a network namespace of its own.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDemoServer, stopDemoServer } from './lib/demo-server.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { runInOwnNetwork } from './lib/netns.mjs';

runInOwnNetwork(import.meta.url);

const ROUNDS = 9;
const demoServer = await startDemoServer();
after(() => stopDemoServer(demoServer));

const ENQUEUE = '#album-actions [aria-label=Enqueue]';

// Each clicks Enqueue and, once the page holds the album in its queue, closes the window or quits: the
// page's own close request in the same turn, or the automation's close or the signal right after.
const closings = [
	{
		how: 'a close request',
		script: "window.webkit.messageHandlers.halvix.postMessage({ cmd: 'plugin:window|close', args: {} });",
		after: async () => {}
	},
	{ how: 'the automation', script: '', after: (app) => app.session.command('DELETE', '/window') },
	{ how: 'SIGTERM', script: '', after: async (app) => process.kill(app.pid(), 'SIGTERM') }
];

async function changeAndClose(app, album, round, { script, after: closeAfter }) {
	await app.goto(`/app/album/${encodeURIComponent(album.albumId)}`);
	await waitFor(
		() => app.session.execute(`return document.querySelector('${ENQUEUE}')?.disabled === false;`),
		{
			what: 'Enqueue enabled'
		}
	);
	const held = await app.inPage(
		`const { PlayQueue, RendererRegistry, addRenderer } = hooks.Playback;
		 const before = PlayQueue.length;
		 document.querySelector(${JSON.stringify(ENQUEUE)}).click();
		 while (PlayQueue.length === before) await new Promise((resolve) => setTimeout(resolve));
		 addRenderer({
			 location: 'http://127.0.0.1:9/renderer-' + args[0] + '.xml',
			 friendlyName: 'Renderer ' + args[0],
			 deviceType: 'urn:schemas-upnp-org:device:MediaRenderer:1'
		 });
		 const held = {
			 queue: JSON.parse(JSON.stringify(PlayQueue)),
			 renderers: RendererRegistry.renderers.map((renderer) => renderer.friendlyName)
		 };
		 ${script}
		 return held;`,
		round
	);
	await closeAfter(app);
	await app.waitForExit();
	return held;
}

test(`what the page held when its window closed or the app quit is there after a restart, ${ROUNDS} times in a row`, async () => {
	let app = await startApp({ args: ['--demo'] });
	try {
		await app.waitForHooks();
		const album = await waitFor(
			() => app.inPage('return (await hooks.db.albums.filter((a) => a.tracks > 0).first()) ?? null;'),
			{ what: 'the seeded demo library' }
		);
		for (let round = 1; round <= ROUNDS; round++) {
			const closing = closings[round % closings.length];
			const held = await changeAndClose(app, album, round, closing);
			assert.equal(held.queue.length, round * album.tracks);
			assert.equal(held.renderers.length, round + 1);
			app = await app.restart();
			await app.waitForHooks();
			assert.deepEqual(
				await app.inPage(
					`return {
						queue: JSON.parse(localStorage.getItem('queue')),
						renderers: hooks.Playback.RendererRegistry.renderers.map((renderer) => renderer.friendlyName)
					};`
				),
				held,
				`round ${round}, closed by ${closing.how}`
			);
		}
	} finally {
		await app.stop();
	}
});

test('the player comes back on the album that began playing just before the window closed', async () => {
	let app = await startApp({ args: ['--demo'] });
	try {
		await app.waitForHooks();
		const [longer, shorter] = await waitFor(
			() =>
				app.inPage(
					`const albums = (await hooks.db.albums.toArray()).filter((a) => a.tracks > 0);
					 albums.sort((a, b) => b.tracks - a.tracks);
					 return albums.length > 1 ? [albums[0], albums.at(-1)] : null;`
				),
			{ what: 'the seeded demo library' }
		);
		assert.ok(
			longer.tracks >= 8 && shorter.tracks < 7,
			`albums of ${longer.tracks} and ${shorter.tracks} tracks`
		);

		// The longer album plays from its seventh track, long enough for the player's record to be written.
		await app.goto(`/app/album/${encodeURIComponent(longer.albumId)}`);
		await clickWhenEnabled(app, '#album-actions [aria-label=Play]');
		await app.goto('/app/queue');
		await clickWhenEnabled(app, '[data-testid=queue-list] li:nth-child(7) [title="Enqueue from here"]');
		await waitFor(
			() => app.session.execute("return JSON.parse(localStorage.getItem('player'))?.currentTrack === 6;"),
			{ what: 'the player record at the seventh track', timeout: 30000 }
		);

		// Play on the shorter album, and the window closed as soon as the page holds it in its queue.
		await app.goto(`/app/album/${encodeURIComponent(shorter.albumId)}`);
		await clickWhenEnabled(app, '#album-actions [aria-label=Play]');
		await app.inPage(
			`while (hooks.Playback.PlayQueue[0]?.albumId !== args[0]) await new Promise((resolve) => setTimeout(resolve));
			 window.webkit.messageHandlers.halvix.postMessage({ cmd: 'plugin:window|close', args: {} });`,
			shorter.albumId
		);
		await app.waitForExit();

		app = await app.restart();
		await app.waitForHooks();
		const { firstTitle, ...restored } = await app.inPage(
			`const { PlayQueue, PlayerState } = hooks.Playback;
			 return {
				 albumIds: [...new Set(PlayQueue.map((entry) => entry.albumId))],
				 currentTrack: PlayerState.currentTrack,
				 firstTitle: PlayQueue[0].title
			 };`
		);
		assert.deepEqual(restored, { albumIds: [shorter.albumId], currentTrack: 0 });
		await waitFor(
			() =>
				app.session.execute(
					`return document.querySelector('[data-testid=player-bar] [data-testid=now-playing]')?.textContent.includes(arguments[0]) === true;`,
					firstTitle
				),
			{ what: `the mini player showing "${firstTitle}"` }
		);
	} finally {
		await app.stop();
	}
});

async function clickWhenEnabled(app, selector) {
	await waitFor(
		() => app.session.execute(`return document.querySelector('${selector}')?.disabled === false;`),
		{ what: `${selector} enabled` }
	);
	await app.session.execute(`document.querySelector('${selector}').click();`);
}
