// An SMB share added from its screen against a real Samba server, the app and the server in a network
// namespace of the test's own (loopback, and a private link address so the proxy has a LAN address):
// the SMB library left unloaded until the first check, the live address check, the login, the scan, the
// ingest reading tags through the proxy by ranges, playback from the proxy, and after a restart the proxy
// serving the share again with the password read back from the secret store, the password found in no file
// of the profile and no log, and the proxy's key in no log line and nothing the app printed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { smbLibraries, startApp, waitFor } from './lib/harness.mjs';
import { fileCaptureDevice } from './lib/alsa-capture.mjs';
import { addPrivateLink, createNamespace, removeNamespace } from './lib/netns.mjs';
import { SAMBA_USER, startSamba } from './lib/samba.mjs';
import { TONE_ALBUMS, writeToneAlbums } from './lib/media-files.mjs';
import { answerDialogs } from './lib/dialogs.mjs';
import { createFolderLibrary, playAlbumByTitle, scanAndIngest } from './lib/libraries.mjs';

const root = mkdtempSync(join(tmpdir(), 'halvix-smb-'));
const share = join(root, 'share');
const { capture, env: captureEnv } = fileCaptureDevice(root);
const password = 'pw-e2e-Quartz-7f3a';
const shareName = 'My Music';

let netns;
let samba;
let app;
let libraryId;
let trackUrl;

const execute = (script, ...args) => app.session.execute(script, ...args);
const statusText = () =>
	execute(`return document.querySelector('[data-testid="smb-status"]')?.textContent.trim();`);
const waitForStatus = (text) => waitFor(async () => (await statusText()) === text, { what: `"${text}"` });

/** Records what the page sends to the native side: connectivity checks, and the HTTP requests of the tag
 * reader, which reach the native HTTP service as script messages. The engine drops the handler's wrapper,
 * and the method set on it, once nothing holds the wrapper: the page holds it here. */
const RECORD_COMMANDS = `
	window.__sent = { checks: [], http: [] };
	const handler = (window.__recordedHandler = window.webkit.messageHandlers.halvix);
	const post = handler.postMessage.bind(handler);
	handler.postMessage = (message) => {
		const { cmd, args } = typeof message === 'string' ? JSON.parse(message) : message;
		if (cmd === 'check_smb_connectivity') window.__sent.checks.push(args);
		if (cmd === 'plugin:http|fetch')
			window.__sent.http.push({ url: args.url, headers: Object.fromEntries(args.headers) });
		return post(message);
	};`;

before(async () => {
	// Long enough that reading the whole file would stand out against the bytes the tags take.
	writeToneAlbums(share, TONE_ALBUMS, { seconds: 20 });
	writeFileSync(join(share, 'cover.jpg'), 'not audio');
	netns = createNamespace('halvix-smb');
	addPrivateLink(netns, '192.168.77.2/24');
	samba = await startSamba({ netns, root: join(root, 'samba'), shareName, shareDir: share, password });
	app = await startApp({
		netns,
		keyring: true,
		env: captureEnv
	});
	await app.waitForHooks();
	await app.session.timeouts(120000);
});

after(async () => {
	await app?.stop();
	await samba?.stop();
	if (netns) removeNamespace(netns);
	rmSync(root, { recursive: true, force: true });
});

test('the proxy started at boot leaves the SMB client library unloaded', async () => {
	await waitFor(() => /\[INFO\] SMB PROXY \| Started \|/.test(app.log()), { what: 'the proxy to start' });
	assert.deepEqual(app.mappedFiles(smbLibraries), []);
});

test('typing the address checks it once and asks for credentials; typing them adds them', async () => {
	await app.goto('/app/library/new/smb');
	await waitFor(() => execute(`return !!document.querySelector('#smb-address');`), {
		what: 'the address field'
	});
	await execute(RECORD_COMMANDS);
	const address = `smb://127.0.0.1:${samba.port}/${shareName}`;
	await app.session.type(await app.session.find('#smb-address'), address);
	await waitForStatus('Credentials required');
	// The check ran in an SMB helper process: the app itself never loads the SMB client library.
	assert.deepEqual(app.mappedFiles(smbLibraries), []);
	// Nothing else is on its way: a later check would have been sent by now.
	await new Promise((resolve) => setTimeout(resolve, 500));
	assert.deepEqual(await execute('return window.__sent.checks;'), [
		{ host: '127.0.0.1', share: shareName, port: samba.port }
	]);
	const submit = '[data-testid="btn-smb-add-import"]';
	assert.equal(await execute(`return document.querySelector('${submit}').disabled;`), true);

	await app.session.type(await app.session.find('#smb-username'), SAMBA_USER);
	await app.session.type(await app.session.find('#smb-password'), password);
	await waitForStatus('Credentials added');
	assert.equal(await execute(`return document.querySelector('#library-name').value;`), shareName);
	assert.equal(await execute(`return document.querySelector('${submit}').disabled;`), false);
});

test('"Connect & Scan" creates the library and finds the share\'s album folders', async () => {
	await app.session.click(await app.session.find('[data-testid="btn-smb-add-import"]'));
	await waitFor(
		async () => {
			const shown = await execute(
				`return { done: !!document.querySelector('[data-testid="scan-complete"]'),
					issues: document.querySelector('[data-testid="library-job-issues"]')?.textContent.trim(),
					notices: window.__halvixTest.errorList.snapshot.map((n) => n.message) };`
			);
			if (shown.done) return true;
			throw new Error(JSON.stringify(shown));
		},
		{
			timeout: 60000,
			what: 'the scan to complete'
		}
	);
	assert.equal(
		await execute(
			`return document.querySelector('[data-testid="scan-complete"]').textContent.includes('Found 2 folders.');`
		),
		true
	);
	const library = await app.inPage(
		`const [library] = window.__halvixTest.LibraryRegistry.listLibraries({ type: 'smb' });
		 const folders = await window.__halvixTest.db.folders.toArray();
		 return { library, folders: folders.map((f) => f.path).sort() };`
	);
	libraryId = library.library.libraryId;
	const { type, host, share: shareField, port, username, friendlyName } = library.library;
	assert.deepEqual(
		{ type, host, share: shareField, port, username, friendlyName },
		{
			type: 'smb',
			host: '127.0.0.1',
			share: shareName,
			port: samba.port,
			username: SAMBA_USER,
			friendlyName: shareName
		}
	);
	assert.equal('password' in library.library, false);
	assert.deepEqual(library.folders, ['Basalt Trio/Deep Field', 'Quartz Choir/Glass Hours']);
});

test("the ingest reads every track's tags through the proxy by byte ranges", async () => {
	const ingest = await app.inPage(
		`const job = await window.__halvixTest.Ingest.enqueueIngestJob({ libraryId: args[0] }).finished;
		 const albums = await window.__halvixTest.db.albums.orderBy('albumId').toArray();
		 return { status: job.status, error: job.error?.message ?? null, errors: job.errors,
			albums: albums.map((a) => [a.title, a.albumartist, a.tracks]).sort(), requests: window.__sent.http };`,
		libraryId
	);
	assert.equal(ingest.error, null);
	assert.deepEqual(ingest.errors, []);
	assert.equal(ingest.status, 'done');
	assert.deepEqual(ingest.albums, [
		['Deep Field', 'Basalt Trio', 1],
		['Glass Hours', 'Quartz Choir', 2]
	]);
	const proxyFiles = ingest.requests.filter(({ url }) =>
		/^http:\/\/192\.168\.77\.2:\d+\/[0-9a-f]{64}\/smb\/[^/]+\/./.test(url)
	);
	const files = new Set(proxyFiles.map(({ url }) => url));
	assert.equal(files.size, 3, 'each track read through the proxy');
	for (const { url, headers } of proxyFiles)
		assert.match(headers.Range ?? headers.range ?? '', /^bytes=\d+-\d+$/, url);
	for (const file of files) {
		const asked = proxyFiles
			.filter(({ url }) => url === file)
			.map(({ headers }) =>
				(headers.Range ?? headers.range)
					.match(/(\d+)-(\d+)/)
					.slice(1)
					.map(Number)
			)
			.reduce((sum, [start, end]) => sum + end - start + 1, 0);
		const path = decodeURIComponent(new URL(file).pathname.split('/').slice(4).join('/'));
		assert.ok(asked * 10 < statSync(join(share, path)).size, `${path}: ${asked} bytes asked for`);
	}
});

test('an SMB track plays through the native player from the proxy URL', async () => {
	await playAlbumByTitle(app, 'Glass Hours');
	const playlist = await waitFor(
		async () => {
			const answer = await app.invoke('get_playlist');
			return answer.ok && answer.value.tracks.length > 0 && answer.value;
		},
		{ what: 'the native playlist' }
	);
	const base = await execute('return window.__halvixTest.SmbProxyEndpoint.baseUrl;');
	assert.match(base, /^http:\/\/192\.168\.77\.2:\d+\/[0-9a-f]{64}$/);
	assert.equal(
		playlist.tracks[0].url,
		`${base}/smb/${libraryId}/Quartz%20Choir/Glass%20Hours/01%20Dawn%20Prism.flac`
	);
	trackUrl = playlist.tracks[0].url;
	await waitFor(() => existsSync(capture) && statSync(capture).size > 0, {
		timeout: 30000,
		what: 'samples on the device'
	});
	await app.invoke('stop');
});

test('as many SMB track loads as the runtime has workers, and one more, all play while the proxy and other commands answer', async () => {
	const loads = Math.max(2, cpus().length) + 1;
	// A share that answers nothing keeps every load in flight until it is continued.
	samba.freeze();
	let meanwhile;
	try {
		meanwhile = await app.run(
			`const [url, count] = args;
			 const post = (cmd, body) =>
				window.webkit.messageHandlers.halvix.postMessage({ cmd, args: body }).then(JSON.parse);
			 window.__loads = Promise.all(Array.from({ length: count }, (_, i) => post('load', { path: url, id: String(i) })));
			 const { HttpClient, SmbProxyEndpoint } = window.__halvixTest;
			 const [started, health] = await Promise.all([
				post('start_smb_proxy', {}),
				HttpClient.get(SmbProxyEndpoint.baseUrl + '/health', { timeout: 10000 })
			 ]);
			 return { started: started.ok && started.value === SmbProxyEndpoint.baseUrl, health: health.status };`,
			trackUrl,
			loads
		);
	} finally {
		samba.thaw();
	}
	assert.deepEqual(meanwhile, { started: true, health: 200 });
	const answers = await app.run('return await window.__loads;');
	assert.deepEqual(
		answers.map((answer) => answer.error ?? 'played'),
		Array(loads).fill('played')
	);
	await app.invoke('stop');
});

/** Every file below `dir` whose bytes hold `secret`. */
function filesHolding(dir, secret) {
	const found = [];
	for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
		if (!entry.isFile()) continue;
		const path = join(entry.parentPath ?? entry.path, entry.name);
		if (readFileSync(path).includes(secret)) found.push(path);
	}
	return found;
}

test('after a restart the proxy serves the library with the password from the secret store', async () => {
	app = await app.restart();
	await app.waitForHooks();
	const served = await waitFor(
		async () => {
			const answer = await app.inPage(
				`const { HttpClient } = window.__halvixTest;
				 const base = window.__halvixTest.SmbProxyEndpoint.baseUrl;
				 if (!base.startsWith('http://192.168.77.2:')) return null;
				 const status = await HttpClient.get(base + '/smb/' + encodeURIComponent(args[0]), { timeout: 2000 });
				 const file = await HttpClient.get(base + '/smb/' + args[0] + '/Basalt%20Trio/Deep%20Field/01%20Low%20Tide.mp3',
					{ timeout: 2000, headers: { Range: 'bytes=0-2' } });
				 const body = typeof status.data === 'string' ? JSON.parse(status.data) : status.data;
				 return { status: status.status, body, fileStatus: file.status,
					head: new TextDecoder().decode(await new Response(file.data).arrayBuffer()) };`,
				libraryId
			);
			return answer;
		},
		{ timeout: 30000, what: 'the proxy after the restart' }
	);
	assert.equal(served.status, 200);
	assert.equal(served.body.status, 'ok');
	assert.deepEqual([served.fileStatus, served.head], [206, 'ID3']);
	// The key grants every registered share: a log attached to a bug report must not hold it, from
	// the proxy's start or from the URLs of the tracks played before the restart.
	const key = new URL(trackUrl).pathname.split('/')[1];
	assert.match(key, /^[0-9a-f]{64}$/);
	assert.match(
		app.log(),
		/\[INFO\] SMB PROXY \| Started \| \{"proxyUrl":"http:\/\/192\.168\.77\.2:\d+\/<key>"\}/
	);
	assert.match(app.log(), /\[INFO\] NATIVE BOOT \| SMB Proxy started \| http:\/\/192\.168\.77\.2:\d+\/<key>/);
	assert.match(app.log(), /\[INFO\] RESOLVE HREF \| SMB \| .* http:\/\/192\.168\.77\.2:\d+\/<key>\/smb\//);
	assert.equal(app.log().includes(key), false, 'the proxy key is in no log line');
	assert.equal(
		(await app.invoke('plugin:secrets|get', { key: `library-password:${libraryId}` })).value,
		password
	);

	const storage = await execute('return JSON.stringify({ ...localStorage });');
	assert.equal(storage.includes(password), false, 'the password is in no local storage');
	assert.equal(app.log().includes(password), false, 'the password is in no log');
	assert.equal(app.output().includes(password), false, 'the password is in nothing the app printed');
	const keyrings = join(app.profile, '.local', 'share', 'keyrings');
	assert.deepEqual(
		filesHolding(app.profile, Buffer.from(password)).filter((path) => !path.startsWith(keyrings)),
		[],
		'no file of the profile holds the password in the clear'
	);
});

test('after a restart the stored queue of proxy URLs plays, and the proxy refuses them without its key', async () => {
	// The restarted app has not opened the device yet: what it plays makes the capture anew.
	rmSync(capture, { force: true });
	const keyless = await app.inPage(
		`const url = args[0].replace(/\\/[0-9a-f]{64}\\//, '/');
		 const refusal = await hooks.HttpClient.get(url, { timeout: 2000, headers: { Range: 'bytes=0-0' } }).then(
			(answer) => 'served with ' + answer.status,
			(error) => error.message
		 );
		 // The loads sent past the page's queue by the test before left it at no track.
		 hooks.Playback.PlayerState.currentTrack = 0;
		 hooks.Playback.setPlaying(false);
		 await hooks.Playback.togglePlayPause();
		 return refusal;`,
		trackUrl
	);
	assert.equal(keyless, 'HTTP 404');
	const playlist = await waitFor(
		async () => {
			const answer = await app.invoke('get_playlist');
			return answer.ok && answer.value.tracks.length > 0 && answer.value;
		},
		{ what: 'the stored queue on the native player' }
	);
	assert.equal(playlist.tracks[0].url, trackUrl);
	await waitFor(() => existsSync(capture) && statSync(capture).size > 0, {
		timeout: 30000,
		what: 'samples of the stored queue on the device'
	});
	await app.invoke('stop');
	// The player prints the URLs it loads: output pasted into a bug report must not grant the shares.
	const key = new URL(trackUrl).pathname.split('/')[1];
	assert.match(app.output(), /AUDIO \| Fetch \| http:\/\/192\.168\.77\.2:\d+\/<key>\/smb\//);
	assert.equal(app.output().includes(key), false, 'the proxy key is in nothing the app printed');
});

test('an album the share holds beside a deleted folder library plays from the share', async () => {
	// The same album in a folder library read first, then on the share: the folder library holds its tracks.
	const copy = [
		{
			dir: 'Flint Ensemble/Low Country',
			artist: 'Flint Ensemble',
			album: 'Low Country',
			ext: 'flac',
			titles: ['Slate']
		}
	];
	const local = join(root, 'local');
	writeToneAlbums(local, copy, { seconds: 5 });
	writeToneAlbums(share, copy, { seconds: 5 });
	const localId = await createFolderLibrary(app, local, 'Local copy');
	for (const id of [localId, libraryId])
		for (const job of await scanAndIngest(app, id)) assert.equal(job.status, 'done', job.error);
	const album = `const a = await hooks.db.albums.filter((a) => a.title === 'Low Country').first();
		const tracks = await hooks.listAlbumTracks({ albumId: a.albumId });
		return { libraryIds: a.libraryIds, folder: a.sourceId.split('::')[1], tracks: tracks.map((t) => t.sourceType) };`;
	assert.deepEqual(await app.inPage(album), {
		libraryIds: [localId, libraryId],
		folder: localId,
		tracks: ['filesystem']
	});

	await app.goto(`/app/library/${localId}`);
	const remove = '[data-testid="btn-delete-library"]';
	// The insights come in after the screen and push the button down: a click before lands on them.
	await waitFor(() => execute(`return !!document.querySelector('[data-testid="insights-table"]');`), {
		what: 'the insights'
	});
	await answerDialogs(app, ['Yes']);
	await app.session.click(await app.session.find(remove));
	await waitFor(() => app.inPage('return !hooks.LibraryRegistry.hasLibrary(args[0]);', localId), {
		what: 'the folder library deleted'
	});
	const rebuilt = await waitFor(
		async () => {
			const now = await app.inPage(album);
			return now.tracks[0] === 'smb' && now;
		},
		{ what: 'the album read again from the share' }
	);
	assert.deepEqual(rebuilt, { libraryIds: [libraryId], folder: libraryId, tracks: ['smb'] });

	await playAlbumByTitle(app, 'Low Country');
	const base = await execute('return window.__halvixTest.SmbProxyEndpoint.baseUrl;');
	// The player held the queue played before until the album's is set.
	const playlist = await waitFor(
		async () => {
			const answer = await app.invoke('get_playlist');
			return answer.ok && answer.value.tracks[0]?.title === 'Slate' && answer.value;
		},
		{ what: 'the album on the native playlist' }
	);
	assert.equal(
		playlist.tracks[0].url,
		`${base}/smb/${libraryId}/Flint%20Ensemble/Low%20Country/01%20Slate.flac`
	);
	// The native player fetched the share's file through the proxy and loaded it.
	await waitFor(
		() =>
			/AUDIO \| Load \| http:\/\/192\.168\.77\.2:\d+\/<key>\/smb\/[^/]+\/Flint%20Ensemble\/Low%20Country\/01%20Slate\.flac \| fetched: true/.test(
				app.output()
			),
		{ what: 'the track loaded from the share' }
	);
	await app.invoke('stop');
});
