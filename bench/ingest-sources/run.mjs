// Ingest benchmark over the three kinds of source in one run of the real app: one generated library of
// 2,000 tracks in 200 albums (bench/tags/make-library.sh) added as a local folder, as a share of a real smbd
// and as a real MiniDLNA's, one after the other, each scanned and ingested into an empty database. The servers run in a network
// namespace of their own, reached from the app's namespace through relays that count the connections the
// app opened to them and the bytes they sent; the connections the app's own sockets accepted meanwhile are
// those of its SMB proxy; the media server's requests are counted by kind. Prints the figures, with the
// share's and the media server's ingest time as ratios of the folder's and the load beside them; no pass or
// fail. Run under tests/e2e/with-display.sh, as root. HALVIX_BENCH_SOURCES=folder,dlna runs only those (the
// folder first, as the ratios' anchor); HALVIX_BENCH_IN_FLIGHT=8,16,32 also times the deep pass alone of each
// remote source with so many folders read at once.
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { startMiniDlna } from '../../tests/e2e/lib/minidlna.mjs';
import { addPrivateLink, createNamespace, removeNamespace } from '../../tests/e2e/lib/netns.mjs';
import { SAMBA_USER, startSamba } from '../../tests/e2e/lib/samba.mjs';
import { benchLibrary } from '../ingest/library.mjs';
import { acceptedConnections, startCountingRelay } from '../lib/counting-relay.mjs';

const trackCount = 2_000;
const password = 'bench-ingest-sources';
const dlnaPort = 8200;

const folder = benchLibrary(trackCount);
const libraryBytes = Number(execFileSync('du', ['-sb', folder], { encoding: 'utf8' }).split('\t')[0]);
const root = mkdtempSync(join(tmpdir(), 'halvix-bench-ingest-sources-'));
const appNetns = createNamespace('halvix-bench-app');
const serverNetns = createNamespace('halvix-bench-srv');
const stops = [];

// Runs `body` in the page with `hooks` and `args`; its result is picked up by polling, since one driver
// call may not wait minutes for its answer.
async function inPageLong(app, body, ...args) {
	await app.session.execute(
		`const args = arguments; const hooks = window.__halvixTest; window.__benchResult = undefined;
		 (async () => { ${body} })().then((value) => (window.__benchResult = { value }),
			(error) => (window.__benchResult = { error: String(error?.message ?? error) }));`,
		...args
	);
	// A driver call that fails (the app gone) ends the run rather than being polled again for the hour.
	const deadline = Date.now() + 3_600_000;
	let result;
	while (!(result = await app.session.execute('return window.__benchResult;'))) {
		if (Date.now() > deadline) throw new Error('the benchmark step in the page did not end within an hour');
		await new Promise((resolve) => setTimeout(resolve, 1000));
	}
	if (result.error) throw new Error(result.error);
	return result.value;
}

const addLibrary = {
	folder: `await hooks.Ingest.allowFolder({ path: args[0].folder });
		return hooks.Sources.createFilesystemLibrary({ rootPath: args[0].folder, friendlyName: 'Bench folder' });`,
	smb: `return hooks.Sources.createSmbLibrary({ host: '127.0.0.1', port: args[0].smbPort, share: 'media',
		username: args[0].user, password: args[0].password, friendlyName: 'Bench share' });`,
	dlna: `const device = await hooks.createUpnpDeviceClient({ url: args[0].dlnaUrl }).getDeviceDescription();
		return hooks.Sources.createDlnaLibrary({ device, ip: '127.0.0.1', friendlyName: device.friendlyName });`
};

const scanAndIngest = `const { Ingest, db } = hooks;
	const libraryId = args[0];
	let start = performance.now();
	const scan = await Ingest.enqueueScanJob({ libraryId }).finished;
	const scanMs = performance.now() - start;
	start = performance.now();
	const ingest = await Ingest.enqueueIngestJob({ libraryId }).finished;
	const ingestMs = performance.now() - start;
	if (scan.status !== 'done' || ingest.status !== 'done')
		throw new Error('jobs: ' + scan.status + ' ' + ingest.status + ' ' + (scan.error?.message ?? ingest.error?.message) +
			' ' + JSON.stringify(ingest.errors.slice(0, 3)));
	const albums = (await db.albums.toArray()).filter((album) => album.libraryIds.includes(libraryId));
	return { scanMs, ingestMs, albums: albums.length, tracks: albums.reduce((sum, album) => sum + album.tracks, 0),
		failed: ingest.errors.length, firstFailure: ingest.errors[0] && (ingest.errors[0].name + ': ' + ingest.errors[0].content) };`;

// The deep pass alone over the library's folders, once for each number of folders read at once.
const deepPassSweep = `const { Ingest, FolderStore } = hooks;
	const [libraryId, inFlightChoices] = args;
	const sweep = [];
	for (const inFlight of inFlightChoices) {
		await Ingest.resetLibraryFolders({ libraryId });
		const folders = await FolderStore.listFoldersByStatus({ libraryId, statusFilter: 0 });
		const start = performance.now();
		await Ingest.ingestFolders(folders, { fast: false, inFlight, shouldStop: () => false, onResult: () => {} });
		sweep.push({ inFlight, ms: performance.now() - start });
	}
	return sweep;`;
const seconds = (ms) => (ms / 1000).toFixed(2);

try {
	// A network that is up, into nowhere: the page counts as online and reads remote sources.
	addPrivateLink(appNetns, '192.168.77.2/24');
	const samba = await startSamba({
		netns: serverNetns,
		root: join(root, 'samba'),
		shareName: 'media',
		shareDir: folder,
		password
	});
	stops.push(samba.stop);
	const dlna = startMiniDlna({
		mediaDir: folder,
		dir: join(root, 'minidlna'),
		friendlyName: 'Bench Shelf',
		netns: serverNetns
	});
	stops.push(dlna.stop);
	await dlna.ready;
	const relays = {};
	for (const [kind, port] of [
		['smb', samba.port],
		['dlna', dlnaPort]
	]) {
		relays[kind] = await startCountingRelay({ clientNetns: appNetns, serverNetns, port, dir: root });
		stops.push(relays[kind].close);
	}

	const app = await startApp({ netns: appNetns, keyring: true });
	stops.push(() => app.stop());
	await app.waitForHooks();
	await app.session.timeouts(120000);
	await app.goto('/app/settings');

	const setting = {
		folder,
		smbPort: samba.port,
		user: SAMBA_USER,
		password,
		dlnaUrl: `http://127.0.0.1:${dlnaPort}/rootDesc.xml`
	};
	const counters = async () => ({
		accepted: acceptedConnections(appNetns),
		smb: await relays.smb.counts(),
		dlna: await relays.dlna.counts()
	});
	const rows = [];
	const kinds = (process.env.HALVIX_BENCH_SOURCES ?? 'folder,smb,dlna').split(',');
	const inFlightChoices = (process.env.HALVIX_BENCH_IN_FLIGHT ?? '').split(',').filter(Boolean).map(Number);
	for (const kind of kinds) {
		// Into an empty database each time, as a user adding that one library: albums already stored from
		// another source would be merged rather than written.
		await inPageLong(app, 'await Promise.all(hooks.db.tables.map((table) => table.clear()));');
		const libraryId = await inPageLong(app, addLibrary[kind], setting);
		const before = await counters();
		const loadBefore = loadavg()[0];
		const figures = await inPageLong(app, scanAndIngest, libraryId);
		const loadAfter = loadavg()[0];
		const after = await counters();
		const opened = (relay) => after[relay].connections - before[relay].connections;
		const relayed = opened('smb') + opened('dlna');
		rows.push({
			kind,
			...figures,
			load: [loadBefore, loadAfter],
			dlnaRequests: Object.entries(after.dlna.requests).map(
				([request, count]) => `${count - (before.dlna.requests[request] ?? 0)} ${request}`
			),
			smbConnections: opened('smb'),
			dlnaConnections: opened('dlna'),
			// Each relayed connection is accepted once on the app's side of its relay too.
			proxyConnections: after.accepted - before.accepted - relayed,
			bytesPerTrack: relays[kind]
				? (after[kind].bytesFromServer - before[kind].bytesFromServer) / figures.tracks
				: libraryBytes / figures.tracks
		});
		if (kind !== 'folder' && inFlightChoices.length > 0) {
			const sweep = await inPageLong(app, deepPassSweep, libraryId, inFlightChoices);
			rows.at(-1).sweep = sweep.map(({ inFlight, ms }) => `${inFlight} at once ${seconds(ms)} s`).join(', ');
		}
		console.log(`  ${kind} done`);
	}

	const names = { folder: 'local folder', smb: 'Samba share', dlna: 'MiniDLNA' };
	console.log(
		`ingest over three sources: ${folder}, ${trackCount} tracks, ${(libraryBytes / 1e6).toFixed(1)} MB`
	);
	for (const row of rows) {
		const totalMs = row.scanMs + row.ingestMs;
		console.log(
			`${names[row.kind].padEnd(12)}: ${row.tracks} tracks in ${row.albums} albums (${row.failed} folders failed${row.firstFailure ? `, the first with ${row.firstFailure}` : ''}); ` +
				`scan ${seconds(row.scanMs)} s, ingest ${seconds(row.ingestMs)} s, ` +
				`${Math.round(row.tracks / (totalMs / 1000))} tracks/s (ingest alone ${Math.round(row.tracks / (row.ingestMs / 1000))}); ` +
				`connections opened: ${row.smbConnections} to smbd, ${row.dlnaConnections} to MiniDLNA, ` +
				`${row.proxyConnections} to the app's own SMB proxy; ` +
				(row.kind === 'dlna' ? `requests to MiniDLNA: ${row.dlnaRequests.join(', ')}; ` : '') +
				(row.kind === 'folder'
					? `${Math.round(row.bytesPerTrack)} bytes a track read from disk (whole files)`
					: `${Math.round(row.bytesPerTrack)} bytes a track sent by the server`) +
				`; load average ${row.load.map((l) => l.toFixed(1)).join(' -> ')}` +
				(row.sweep ? `; the deep pass alone: ${row.sweep}` : '')
		);
	}
	// The goals: a share's ingest within 3 times the folder's, a media server's within 2 times, under load too.
	const [local, ...remote] = rows;
	const goals = { smb: 3, dlna: 2 };
	console.log(
		"ingest time as a ratio of the local folder's: " +
			remote
				.map(
					(row) =>
						`${names[row.kind]} ${(row.ingestMs / local.ingestMs).toFixed(1)}x (goal at most ${goals[row.kind]}x; ` +
						`scan and ingest ${((row.scanMs + row.ingestMs) / (local.scanMs + local.ingestMs)).toFixed(1)}x)`
				)
				.join(', ') +
			`; load average over the three runs ${Math.min(...rows.flatMap((row) => row.load)).toFixed(1)} to ` +
			`${Math.max(...rows.flatMap((row) => row.load)).toFixed(1)} on ${cpus().length} cores`
	);
} finally {
	for (const stop of stops.reverse()) await stop();
	removeNamespace(appNetns);
	removeNamespace(serverNetns);
	rmSync(root, { recursive: true, force: true });
}
