// LAN devices in the real engine, all inside a network namespace of this test's own, where SSDP runs on a
// link that holds only the loopback-range address 127.0.2.1: the first-run discovery finds a real media
// server (MiniDLNA), a real AVTransport renderer (gmediarender) and an OpenHome stand-in; gmediarender
// picked before anything is queued is selected and handed nothing; the media server
// added by its address is scanned, ingested and played, and found again by its UDN; gmediarender plays
// the queue while the renderer poll follows its state, position and advance to the next track; and the
// OpenHome stand-in receives the exact actions for a queue of three tracks when playback moves to it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/harness.mjs';
import { fileCaptureDevice } from './lib/alsa-capture.mjs';
import { startMiniDlna } from './lib/minidlna.mjs';
import { createNamespace, removeNamespace } from './lib/netns.mjs';
import { endProcess } from './lib/processes.mjs';

const LAN = '127.0.2.1';
const root = mkdtempSync(join(tmpdir(), 'halvix-lan-'));
const music = join(root, 'music', 'Room Tone');
const { capture, env: captureEnv } = fileCaptureDevice(root);
const titles = ['Tone 1', 'Tone 2', 'Tone 3'];
const seconds = 5;

let netns;
const peers = [];
let standInActions = [];
let app;
let mediaServer;
let gmediarender;

const inNamespace = (...command) => execFileSync('ip', ['netns', 'exec', netns, ...command]);

/** The namespace's LAN: one end of a veth pair with the only address, SSDP's group joined on it. */
function makeLan() {
	netns = createNamespace('halvix-lan');
	// No duplicate-address wait on the link: the renderer binds its IPv6 address at once.
	inNamespace('sysctl', '-qw', 'net.ipv6.conf.default.accept_dad=0', 'net.ipv6.conf.all.accept_dad=0');
	execFileSync('ip', ['-n', netns, 'link', 'add', 'r0', 'type', 'veth', 'peer', 'name', 'r1']);
	execFileSync('ip', ['-n', netns, 'addr', 'add', `${LAN}/32`, 'dev', 'r0']);
	execFileSync('ip', ['-n', netns, 'link', 'set', 'r0', 'up']);
	execFileSync('ip', ['-n', netns, 'link', 'set', 'r1', 'up']);
	execFileSync('ip', ['-n', netns, 'route', 'add', 'default', 'dev', 'r0', 'src', LAN]);
	inNamespace('sysctl', '-qw', 'net.ipv4.conf.all.route_localnet=1');
	for (const link of ['all', 'r0', 'r1'])
		inNamespace('sysctl', '-qw', `net.ipv4.conf.${link}.accept_local=1`, `net.ipv4.conf.${link}.rp_filter=0`);
}

/** A peer in the namespace; resolves once its output shows `ready`. */
function startPeer(command, ready, what) {
	const child = spawn('ip', ['netns', 'exec', netns, ...command], { stdio: ['ignore', 'pipe', 'pipe'] });
	peers.push(child);
	let output = '';
	child.output = () => output;
	return new Promise((resolve, reject) => {
		const seen = (chunk) => {
			output += chunk;
			if (ready.test(output)) resolve(child);
		};
		child.stdout.on('data', seen);
		child.stderr.on('data', seen);
		child.once('exit', (code) => reject(new Error(`${what} ended with ${code}: ${output.slice(-2000)}`)));
	});
}

before(async () => {
	mkdirSync(music, { recursive: true });
	titles.forEach((title, i) =>
		execFileSync('sox', [
			'-n',
			'-r',
			'44100',
			'-c',
			'2',
			'-b',
			'16',
			'--add-comment',
			'ALBUM=Room Tone',
			'--add-comment',
			'ARTIST=Tester',
			'--add-comment',
			'ALBUMARTIST=Tester',
			'--add-comment',
			`TITLE=${title}`,
			'--add-comment',
			`TRACKNUMBER=${i + 1}`,
			join(music, `0${i + 1}.flac`),
			'synth',
			String(seconds),
			'sine',
			String(330 + 110 * i)
		])
	);
	makeLan();
	const standIn = new URL('../../scripts/renderer-stand-in.mjs', import.meta.url).pathname;
	const openHome = spawn('ip', ['netns', 'exec', netns, process.execPath, standIn, LAN, '--ssdp'], {
		stdio: ['ignore', 'pipe', 'inherit']
	});
	peers.push(openHome);
	let lines = '';
	const openHomeReady = new Promise((resolve) =>
		openHome.stdout.on('data', (chunk) => {
			lines += chunk;
			const complete = lines.split('\n');
			lines = complete.pop();
			for (const line of complete) {
				const record = JSON.parse(line);
				if (record.ready) resolve(record.ready);
				else standInActions.push(record);
			}
		})
	);
	mediaServer = startMiniDlna({
		mediaDir: join(root, 'music'),
		dir: join(root, 'server'),
		friendlyName: 'Test Shelf',
		netns,
		networkInterface: 'r0'
	});
	[, gmediarender] = await Promise.all([
		mediaServer.ready,
		startPeer(
			[
				'gmediarender',
				'-I',
				'r0',
				'-p',
				'49494',
				'-f',
				'Test Speaker',
				'--gstout-audiopipe=audioconvert ! audioresample ! fakesink sync=true',
				'--logfile',
				'stdout'
			],
			/Ready for rendering/,
			'gmediarender'
		),
		openHomeReady
	]);
	app = await startApp({
		netns,
		env: captureEnv
	});
	await app.waitForHooks();
	await app.session.timeouts(60000);
});

after(async () => {
	await app?.stop();
	await mediaServer?.stop();
	for (const child of peers) await endProcess(child);
	if (netns) removeNamespace(netns);
	rmSync(root, { recursive: true, force: true });
});

const execute = (script, ...args) => app.session.execute(script, ...args);
const textOf = (css) =>
	execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null;`);

async function go(path, shown) {
	await app.goto(path);
	await waitFor(() => execute(`return !!document.querySelector(${JSON.stringify(shown)});`), { what: path });
}

async function click(css) {
	const ready = `const e = document.querySelector(${JSON.stringify(css)}); return !!e && !e.disabled;`;
	await waitFor(() => execute(ready), { what: `${css} enabled`, timeout: 30000 });
	await app.session.click(await app.session.find(css));
}

/** The output picker's button of a renderer, pressed as the user would. */
async function pickOutput(friendlyName) {
	await go('/app/settings', '#output');
	const index = await waitFor(
		() =>
			execute(
				`const i = [...document.querySelectorAll('#output .grid button')].findIndex((b) => b.textContent.trim() === arguments[0]);
				 return i >= 0 ? i + 1 : null;`,
				friendlyName
			),
		{ what: `${friendlyName} in the output picker` }
	);
	await click(`#output .grid button:nth-child(${index})`);
	await waitFor(
		() =>
			app.inPage(
				'done(window.__halvixTest.Playback.getSelectedRenderer().friendlyName === args[0]);',
				friendlyName
			),
		{ what: `${friendlyName} selected` }
	);
}

const playerState = () =>
	app.inPage(
		`const { Playback } = window.__halvixTest;
		 done({ playing: Playback.isPlaying(), currentTrack: Playback.PlayerState.currentTrack,
			RelTime: Playback.PlayerState.RelTime, hrefs: Playback.PlayQueue.map((e) => e.href) });`
	);

/** A reading of a renderer's own AVTransport state, apart from the page's poll. */
const rendererMedia = (location) =>
	app.inPage(
		`const client = window.__halvixTest.createUpnpDeviceClient({ url: args[0] });
		 const media = await client.callAction('AVTransport', 'GetMediaInfo', { InstanceID: 0 });
		 const transport = await client.callAction('AVTransport', 'GetTransportInfo', { InstanceID: 0 });
		 done({ uri: media.CurrentURI, next: media.NextURI, state: transport.CurrentTransportState });`,
		location
	);

test('the first-run discovery finds the media server and both renderers', async () => {
	await go('/app/welcome/ssdp', '[data-testid=scanning-state]');
	await waitFor(
		async () => (await textOf('[data-testid=ssdp-found-title]')) === 'Network libraries found: 1',
		{
			timeout: 20000,
			what: 'the scan result'
		}
	);
	const found = await app.inPage(
		`const { LibraryRegistry, Playback } = window.__halvixTest;
		 done({ libraries: LibraryRegistry.libraries.map(({ friendlyName, type, enabled, ip }) => ({ friendlyName, type, enabled, ip })),
			renderers: Playback.RendererRegistry.renderers.map(({ friendlyName, deviceType }) => [friendlyName, deviceType]) });`
	);
	assert.deepEqual(found.libraries, [{ friendlyName: 'Test Shelf', type: 'dlna', enabled: false, ip: LAN }]);
	assert.deepEqual(
		found.renderers.sort(),
		[
			['Local player', null],
			['Stand-in Speaker', 'urn:av-openhome-org:device:Source:1'],
			['Test Speaker', 'urn:schemas-upnp-org:device:MediaRenderer:1']
		].sort()
	);
});

test('gmediarender picked before anything is queued is selected and handed nothing', async () => {
	assert.deepEqual((await playerState()).hrefs, []);
	const logFrom = gmediarender.output().length;
	const appFrom = app.output().length;
	await pickOutput('Test Speaker');
	// Back to this machine for the album played next. Switches run one after another, so once this one has
	// selected, the first has sent all it would.
	await pickOutput('Local player');
	assert.deepEqual(
		transportLog(logFrom).filter((line) => line.includes('AVTransportURI')),
		[]
	);
	assert.doesNotMatch(app.output().slice(appFrom), /Switch renderer failed/);
});

test('the media server added by its address is scanned, ingested and played', async () => {
	await go('/app/library/new/dlna', '[data-testid=library-lan-ip-input]');
	await app.session.type(await app.session.find('[data-testid=library-lan-ip-input]'), LAN);
	await waitFor(
		() =>
			execute('return document.querySelector("[data-testid=library-name-input]").value === "Test Shelf";'),
		{ what: 'the server name from its description' }
	);
	await click('[data-testid=btn-dlna-add-import]');
	await waitFor(async () => (await textOf('[data-testid=scan-result]')) === 'Found 1 folders.', {
		timeout: 30000,
		what: 'the scan report'
	});
	await click('[data-testid=btn-ingest-metadata]');
	const album = await waitFor(
		() =>
			app.inPage(
				`const [album] = await window.__halvixTest.db.albums.toArray();
				 done(album && album.tracks === 3 ? { albumId: album.albumId, title: album.title } : null);`
			),
		{ timeout: 60000, what: 'the ingested album' }
	);
	assert.equal(album.title, 'Room Tone');
	await go(`/app/album/${encodeURIComponent(album.albumId)}`, '#album-actions [aria-label=Play]');
	await click('#album-actions [aria-label=Play]');
	// The local player reads the tracks from the server and writes them out whole.
	const frames = titles.length * seconds * 44100;
	await waitFor(() => statSync(capture, { throwIfNoEntry: false })?.size >= frames * 2 * 4, {
		timeout: 30000,
		what: 'the album played onto the device'
	});
	assert.deepEqual(
		(await playerState()).hrefs.map((href) => new URL(href).host),
		[`${LAN}:8200`, `${LAN}:8200`, `${LAN}:8200`]
	);
});

test("the library screen's LAN scan takes the address from the server with the library's UDN", async () => {
	const libraryId = await app.inPage(
		`const { LibraryRegistry } = window.__halvixTest;
		 const [library] = LibraryRegistry.libraries;
		 LibraryRegistry.updateLibrary(library.libraryId, { ip: '127.0.9.9' });
		 done(library.libraryId);`
	);
	await go(`/app/library/${encodeURIComponent(libraryId)}`, '[data-testid=btn-library-lan-scan]');
	await click('[data-testid=btn-library-lan-scan]');
	await waitFor(
		() =>
			execute(
				'return document.querySelector("[data-testid=library-lan-ip-input]").value === arguments[0];',
				LAN
			),
		{ timeout: 20000, what: 'the address found on the LAN' }
	);
	assert.equal(
		await app.inPage('done(window.__halvixTest.LibraryRegistry.getLibrary(args[0]).ip);', libraryId),
		LAN
	);
});

/** The renderer's own account of its transport since `from`: its current and next track and its state. */
const transportLog = (from) =>
	[
		...gmediarender
			.output()
			.slice(from)
			.matchAll(/\| transport\] ((?:Next)?AVTransportURI|TransportState): (.*)/g)
	].map(([, name, value]) => `${name}: ${value.trim()}`);

/** Whether `items` holds `wanted` in this order, others between them. */
const inOrder = (items, wanted) => {
	let at = 0;
	for (const item of items) if (item === wanted[at]) at += 1;
	return at === wanted.length;
};

test('gmediarender plays the queue and the poll follows its state, position and next track', async () => {
	await pickOutput('Test Speaker');
	// What the page shows, sampled by a timer of its own: each reading lasts as long as its track plays,
	// which a test driver slowed by a loaded machine might not look at in time.
	await app.inPage(
		`const { Playback } = window.__halvixTest;
		 const shown = (window.__shown = []);
		 window.__showing = setInterval(() => {
			const reading = JSON.stringify({ playing: Playback.isPlaying(), currentTrack: Playback.PlayerState.currentTrack,
				RelTime: Playback.PlayerState.RelTime, title: document.querySelector('[data-testid=now-playing-title]')?.textContent.trim() });
			if (shown.at(-1) !== reading) shown.push(reading);
		 }, 100);
		 done();`
	);
	const shown = async () => (await app.inPage('done(window.__shown);')).map((reading) => JSON.parse(reading));
	const logFrom = gmediarender.output().length;
	await go('/app/queue', '[data-testid=queue-list]');
	await click('[data-testid=queue-list] li:nth-child(1) [title="Enqueue from here"]');
	const { hrefs } = await playerState();
	// The renderer is handed the first track and given the second as its next one; at the end of the first
	// it moves on by itself, and the poll follows and refills the slot with the third.
	const played = [
		`AVTransportURI: ${hrefs[0]}`,
		`NextAVTransportURI: ${hrefs[1]}`,
		`AVTransportURI: ${hrefs[1]}`,
		`NextAVTransportURI: ${hrefs[2]}`
	];
	await waitFor(() => inOrder(transportLog(logFrom), played), {
		timeout: 30000,
		what: 'the renderer playing the first track, then the second with the third next'
	}).catch(async (error) => {
		const readings = await shown().then(JSON.stringify, (failure) => `unreadable: ${failure.message}`);
		throw new Error(
			`${error.message}; the renderer's transport ${JSON.stringify(transportLog(logFrom))}, the page ` +
				`showed ${readings}\nthe app: ${app.output().slice(-3000)}`
		);
	});
	// The page followed the renderer's state, its position in the first track and its move to the second;
	// what it showed before the picked queue's first track started may come first.
	const followed = (readings) => {
		const first = readings.findIndex((r) => r.playing && r.currentTrack === 0 && r.RelTime >= '00:00:02');
		const next = (r) => r.playing && r.currentTrack === 1 && r.title === 'Tone 2';
		return first >= 0 && readings.slice(first + 1).some(next);
	};
	let readings = [];
	await waitFor(async () => followed((readings = await shown())), { what: 'the page following' }).catch(
		(error) => {
			throw new Error(`${error.message}; the page showed ${JSON.stringify(readings)}`);
		}
	);
	await app.inPage('clearInterval(window.__showing); done();');
});

test('moving playback to the OpenHome renderer sends it the whole queue in order', async () => {
	const speaker = await app.inPage('done(window.__halvixTest.Playback.getSelectedRenderer().href);');
	const { hrefs, currentTrack } = await playerState();
	standInActions = [];
	await pickOutput('Stand-in Speaker');
	const reads = new Set(['Volume', 'Time', 'TransportState', 'Id', 'IdArray', 'Read', 'ProtocolInfo']);
	const changes = () => standInActions.filter(({ action }) => !reads.has(action));
	await waitFor(() => changes().some(({ action }) => action === 'SeekSecondAbsolute'), {
		what: 'the seek that ends the switch'
	});
	const sent = changes();
	assert.deepEqual(
		sent.map(({ action, args }) => [action, args.AfterId ?? args.Value ?? '', args.Uri ?? '']),
		[
			['Stop', '', ''],
			['DeleteAll', '', ''],
			['Insert', '0', hrefs[0]],
			['Insert', '1', hrefs[1]],
			['Insert', '2', hrefs[2]],
			['SeekId', String(currentTrack + 1), ''],
			['Play', '', ''],
			['SeekSecondAbsolute', sent.at(-1).args.Value, '']
		]
	);
	for (const { args } of sent.filter(({ action }) => action === 'Insert')) {
		assert.match(args.Metadata, /protocolInfo="http-get:\*:audio\/flac:DLNA\.ORG_OP=01;/);
		assert.match(args.Metadata, /<vendor:player>Halvix-UPnP<\/vendor:player>/);
	}
	assert.equal((await rendererMedia(speaker)).state, 'STOPPED');
	await waitFor(
		async () => {
			const state = await playerState();
			return state.playing && state.currentTrack === currentTrack;
		},
		{ what: 'the poll reading the OpenHome renderer' }
	);
});
