// SMB loads benchmark: as many `load` commands of SMB-proxy URLs as the runtime has workers, and
// one more, sent at once to the real executable (a real smbd in a network namespace of its own,
// distinct 30-second FLAC tracks of noise), with a command that the workers serve
// (`start_smb_proxy`) sent right behind them. Prints, per round, when the last load had its track
// playing and when the other command answered; no pass or fail. Run under
// tests/e2e/with-display.sh, as root.
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { fileCaptureDevice } from '../../tests/e2e/lib/alsa-capture.mjs';
import { ffmpeg } from '../../tests/e2e/lib/media-files.mjs';
import { addPrivateLink, createNamespace, removeNamespace } from '../../tests/e2e/lib/netns.mjs';
import { startSamba } from '../../tests/e2e/lib/samba.mjs';
import { proxyOfShare } from '../lib/smb-proxy.mjs';

const workers = Math.max(2, cpus().length);
const loads = workers + 1;
const rounds = 5;
const password = 'bench-smb-loads';
const root = mkdtempSync(join(tmpdir(), 'halvix-bench-smb-loads-'));
const share = join(root, 'share');
mkdirSync(share);
for (let i = 0; i < loads; ++i)
	ffmpeg(
		'-f',
		'lavfi',
		'-i',
		`anoisesrc=d=30:c=pink:seed=${i + 1}`,
		'-ac',
		'2',
		'-ar',
		'44100',
		join(share, `${i}.flac`)
	);

const netns = createNamespace('halvix-bench-smb');
let samba;
let app;
try {
	addPrivateLink(netns, '192.168.77.2/24');
	samba = await startSamba({
		netns,
		root: join(root, 'samba'),
		shareName: 'media',
		shareDir: share,
		password
	});
	app = await startApp({ netns, env: fileCaptureDevice(root).env });
	await app.waitForHooks();
	await app.session.timeouts(120000);
	const proxyUrl = await proxyOfShare(app, samba, password);
	const urls = Array.from({ length: loads }, (_, i) => `${proxyUrl}/smb/bench/${i}.flac`);
	// The first load connects to the share; the rounds measure loads on the kept connection.
	await app.invoke('load', { path: urls[0], id: 'warm-up' });

	const megabytes = statSync(join(share, '0.flac')).size / 1e6;
	console.log(
		`SMB loads: ${loads} loads at once (${workers} workers), 30 s FLAC tracks of ${megabytes.toFixed(1)} MB`
	);
	const lasts = [];
	for (let round = 1; round <= rounds; ++round) {
		const figures = await app.run(
			`const urls = args[0];
			 const post = (cmd, body) =>
				window.webkit.messageHandlers.halvix.postMessage({ cmd, args: body }).then(JSON.parse);
			 const start = performance.now();
			 const since = (p) => p.then((answer) => ({ ok: answer.ok, error: answer.error, ms: performance.now() - start }));
			 const all = urls.map((path, i) => since(post('load', { path, id: String(i) })));
			 const other = since(post('start_smb_proxy', {}));
			 return { loads: await Promise.all(all), other: await other };`,
			urls
		);
		const failed = figures.loads.filter((load) => !load.ok);
		const last = Math.max(...figures.loads.map((load) => load.ms));
		lasts.push(last);
		console.log(
			`  round ${round}: last load playing after ${last.toFixed(0)} ms, first after ` +
				`${Math.min(...figures.loads.map((load) => load.ms)).toFixed(0)} ms; start_smb_proxy answered after ` +
				`${figures.other.ms.toFixed(0)} ms; ${failed.length} failed` +
				(failed.length ? ` (${failed[0].error})` : '')
		);
		await app.invoke('stop');
	}
	lasts.sort((a, b) => a - b);
	console.log(
		`  median of the rounds: all ${loads} loads playing after ${lasts[Math.floor(rounds / 2)].toFixed(0)} ms`
	);
} finally {
	await app?.stop();
	await samba?.stop();
	removeNamespace(netns);
	rmSync(root, { recursive: true, force: true });
}
