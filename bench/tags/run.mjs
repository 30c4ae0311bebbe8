// Tag-reading benchmark in the real engine: every track of a generated library is read locally (by ranges
// over the native file service), and the same files by TagLib, one after another, as a yardstick; a sample
// of it over a real smbd's share through the app's SMB proxy (one request per read); and the bytes one read
// asks for over the share are counted for a short and a 10-minute file of each format, with the length it
// gave. Prints the figures; no pass or fail. Run under tests/e2e/with-display.sh, as root.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { addPrivateLink, createNamespace, removeNamespace } from '../../tests/e2e/lib/netns.mjs';
import { startSamba } from '../../tests/e2e/lib/samba.mjs';
import { benchLibrary } from '../ingest/library.mjs';
import { timedByProcess } from '../lib/cpu.mjs';
import { loadAverages } from '../lib/load.mjs';
import { proxyOfShare } from '../lib/smb-proxy.mjs';

const trackCount = Number(process.env.TAGS_BENCH_TRACKS ?? 10000);
// Reading by one HTTP request per read is slow by design; a sample shows its rate.
const rangeSample = Math.min(trackCount, Number(process.env.TAGS_BENCH_RANGE_SAMPLE ?? 200));
const work = process.env.TAGS_BENCH_DIR ?? join(tmpdir(), 'halvix-bench-tags');
const password = 'bench-tags';
mkdirSync(work, { recursive: true });
const library = benchLibrary(trackCount);
const relative = readFileSync(`${library}.manifest.tsv`, 'utf8')
	.split('\n')
	.filter(Boolean)
	.map((line) => line.split('\t')[0]);
const paths = relative.map((p) => join(library, p));

// One short and one 10-minute file per format, tagged alike; an MPEG file without the header that counts
// its frames too, since its length is read from its frames.
const lengths = { short: 10, long: 600 };
const formats = [
	{ name: 'flac', ext: 'flac', codec: ['-c:a', 'flac'] },
	{ name: 'mp3', ext: 'mp3', codec: ['-c:a', 'libmp3lame', '-q:a', '4'] },
	{
		name: 'mp3 without frame count',
		file: 'vbr',
		ext: 'mp3',
		codec: ['-c:a', 'libmp3lame', '-q:a', '4', '-write_xing', '0']
	},
	{ name: 'ogg', ext: 'ogg', codec: ['-c:a', 'libvorbis'] },
	{ name: 'opus', ext: 'opus', codec: ['-c:a', 'libopus'] },
	{ name: 'm4a', ext: 'm4a', codec: ['-c:a', 'aac'] },
	{ name: 'aac (ADTS)', ext: 'aac', codec: ['-c:a', 'aac', '-f', 'adts', '-write_id3v2', '1'] }
];
// The share holds the length files and, beside them, the sample read over it.
const share = join(work, 'share');
mkdirSync(join(share, 'sample'), { recursive: true });
const lengthFiles = [];
for (const [length, seconds] of Object.entries(lengths)) {
	for (const { name, file: stem = length, ext, codec } of formats) {
		const file = `${stem === length ? length : `${length}-${stem}`}.${ext}`;
		const path = join(share, file);
		if (!existsSync(path))
			execFileSync('ffmpeg', [
				'-nostdin',
				'-loglevel',
				'error',
				'-y',
				'-f',
				'lavfi',
				'-i',
				`anoisesrc=color=pink:amplitude=0.1:sample_rate=44100:duration=${seconds}`,
				'-ac',
				'2',
				...codec,
				'-metadata',
				'title=Length',
				'-metadata',
				'artist=Bench',
				'-metadata',
				'album=Lengths',
				path
			]);
		lengthFiles.push({ name, file, seconds, path, size: statSync(path).size });
	}
}
const sample = relative.slice(0, rangeSample).map((p, at) => {
	const name = `${String(at).padStart(4, '0')}.${p.split('.').pop()}`;
	copyFileSync(join(library, p), join(share, 'sample', name));
	return `sample/${name}`;
});

// TagLib over the same files, built here from its source beside this script.
const taglibReader = join(work, 'taglib-read');
const taglibSource = new URL('taglib-read.cpp', import.meta.url).pathname;
if (!existsSync(taglibReader) || statSync(taglibReader).mtimeMs < statSync(taglibSource).mtimeMs)
	execFileSync('sh', [
		'-c',
		`c++ -O2 -o "$0" "$1" $(pkg-config --cflags --libs taglib)`,
		taglibReader,
		taglibSource
	]);
const taglibRun = () => {
	const [files, failed, seconds] = execFileSync(taglibReader, { input: paths.join('\n') })
		.toString()
		.trim()
		.split(' ')
		.map(Number);
	return { files, failed, seconds };
};

const readAll = `
	const [paths, mode] = args;
	const { readTrackTags } = window.__halvixTest.TagReading;
	let failed = 0;
	const start = performance.now();
	for (const path of paths) {
		const item = mode === 'local'
			? { href: 'file://' + path, sourceType: 'filesystem', sourceRef: path }
			: { href: path, sourceType: 'smb', sourceRef: path };
		try {
			const { common } = await readTrackTags(item);
			if (!common.title) failed++;
		} catch (e) {
			failed++;
		}
	}
	return { seconds: (performance.now() - start) / 1000, failed };`;

// As the ingest reads: a folder's files opened in one native call, several folders at once; parsed in
// the page's workers as the ingest parses them, or, for comparison, on the page's main thread.
const readFolders = `
	const [folders, inFlight, where] = args;
	const { readTracksTags, openFileHeads, parseFileHead, fetchFileBytes, mimeTypeForPath } = window.__halvixTest.TagReading;
	const onMainThread = async (paths) => {
		const heads = await openFileHeads(paths);
		return Promise.allSettled(paths.map(async (path, at) => {
			if (typeof heads[at] === 'string') throw heads[at];
			return parseFileHead(path, mimeTypeForPath(path), heads[at], (start, count) => fetchFileBytes(path, start, count));
		}));
	};
	const inWorkers = (paths) =>
		readTracksTags(paths.map((path) => ({ href: 'file://' + path, sourceType: 'filesystem', sourceRef: path })));
	const read = where === 'workers' ? inWorkers : onMainThread;
	let failed = 0, next = 0;
	const start = performance.now();
	const reader = async () => {
		while (next < folders.length)
			for (const result of await read(folders[next++]))
				if (result.status !== 'fulfilled' || !result.value.common.title) failed++;
	};
	await Promise.all(Array.from({ length: inFlight }, reader));
	return { seconds: (performance.now() - start) / 1000, failed };`;

// The bytes a read asks for over the share, and the length it gives there and locally, read as the page
// reads a share's file (an earlier page that has no such pieces, with the ones it has).
const countBytes = `
	const [files, base] = args;
	const { openFileSource, openRangeSource, openShareFile, parseShareFile, parseWithLength, mimeTypeForPath } =
		window.__halvixTest.TagReading;
	const open = openShareFile ?? openRangeSource;
	const parseShared = parseShareFile ?? parseWithLength;
	const out = [];
	for (const file of files) {
		const local = await openFileSource(file.path);
		local.fileInfo.mimeType = mimeTypeForPath(file.path);
		const tags = await parseWithLength(local);
		let asked = 1, requests = 1;
		try {
			const remote = await open(base + '/' + file.file, file.file);
			const counted = { fileInfo: remote.fileInfo, read: (at, n) => { asked += Math.max(0, Math.min(n, remote.fileInfo.size - at)); requests++; return remote.read(at, n); } };
			const shared = await parseShared(counted);
			out.push({ ...file, asked, requests, localDuration: tags.format.duration, duration: shared.format.duration,
				title: shared.common.title });
		} catch (error) {
			out.push({ ...file, asked, requests, localDuration: tags.format.duration, failure: String(error?.message ?? error) });
		}
	}
	return out;`;

// One small range request after another, timed in the page.
const timeRequests = `
	const [url, count] = args;
	const source = await window.__halvixTest.TagReading.openRangeSource(url);
	await source.read(0, 4);
	const start = performance.now();
	for (let i = 0; i < count; i++) await source.read(4 * (i % 64), 4);
	return (performance.now() - start) / count;`;
const timedRequests = 400;

/** A server in `netns` that answers every request with the same 4 bytes of a range: what a request costs
 * without the proxy and SMB behind it. Resolves with its URL and its process. */
async function startBareServer(netns) {
	const script = `require('node:http').createServer((q, s) => s.writeHead(206, { 'content-range': 'bytes 0-3/1000000', 'content-length': 4 }).end('abcd')).listen(0, '127.0.0.1', function () { console.log(this.address().port); });`;
	const child = spawn('ip', ['netns', 'exec', netns, process.execPath, '-e', script], {
		stdio: ['ignore', 'pipe', 'inherit']
	});
	const [port] = await new Promise((resolve) =>
		createInterface({ input: child.stdout }).once('line', (l) => resolve([l]))
	);
	return { url: `http://127.0.0.1:${port}/bare`, child };
}

// The local figures are printed as soon as they are measured: the share's part comes after them.
function printLocal() {
	const perFile = (seconds) => `${((seconds * 1000) / relative.length).toFixed(2)} ms per file`;
	// TagLib reads the same files one after another in the same run: the anchor of every local figure.
	const taglibRate = taglib.files / taglib.seconds;
	const againstTaglib = (seconds) => `${(relative.length / seconds / taglibRate).toFixed(2)}x TagLib's rate`;
	console.log(
		`tags: ${relative.length} tracks of a generated library (${library}); load average ${loadAverages()}`
	);
	console.log(
		`TagLib on the same files, one after another: ${taglibRate.toFixed(0)} files/s ` +
			`(${perFile(taglib.seconds)}, ${taglib.failed} without a title or audio properties)`
	);
	console.log(
		`local, one file after another, by ranges over the native file service: ${(relative.length / local.seconds).toFixed(0)} files/s ` +
			`(${perFile(local.seconds)}, ${local.failed} without a title), ${againstTaglib(local.seconds)} ` +
			`(goal: at least 1,000 files/s)`
	);
	for (const run of byFolder)
		console.log(
			`local, a folder per native call, ${run.inFlight} of ${run.folders} folders at once` +
				`${run.inFlight > 1 ? ' (as the ingest reads)' : ''}, parsed in the ${run.where}: ` +
				`${(relative.length / run.seconds).toFixed(0)} files/s (${perFile(run.seconds)}, ${run.failed} without a title), ` +
				`${againstTaglib(run.seconds)}${run.inFlight > 1 && run.where === 'workers' ? ' (goal: at least 0.5x)' : ''}`
		);
}

const netns = createNamespace('halvix-bench-tags');
const root = mkdtempSync(join(tmpdir(), 'halvix-bench-tags-smb-'));
const stops = [];
let local, ranged, bytes, perRequest;
const byFolder = [];
// One folder after another, and as many at once as the ingest reads (the page says how many).
let folderInFlight = [1];
// The machine is shared: the ways take turns, and each keeps its best turn.
const turns = 3;
let taglib;
try {
	addPrivateLink(netns, '192.168.77.2/24');
	const samba = await startSamba({
		netns,
		root: join(root, 'samba'),
		shareName: 'media',
		shareDir: share,
		password
	});
	stops.push(samba.stop);
	const app = await startApp({ netns });
	stops.push(() => app.stop());
	await app.waitForHooks();
	await app.session.timeouts(1800000);
	folderInFlight = [1, await app.inPage('return window.__halvixTest.Ingest.LOCAL_READS_IN_FLIGHT;')];
	const proxy = `${await proxyOfShare(app, samba, password)}/smb/bench`;
	// The folders are granted to the file service as a library's root is.
	for (const folder of [library, share]) {
		await app.inPage(
			`return window.webkit.messageHandlers.halvix.postMessage({ cmd: 'allow_folder', args: { path: args[0] } });`,
			folder
		);
	}
	// A first pass warms the page cache and the engine, so both passes below read the same way.
	await app.run(readAll, paths.slice(0, 200), 'local');
	for (let turn = 0; turn < turns; turn++) {
		const run = await app.inPage(readAll, paths, 'local');
		if (!local || run.seconds < local.seconds) local = run;
		const yardstick = taglibRun();
		if (!taglib || yardstick.seconds < taglib.seconds) taglib = yardstick;
	}
	const byParent = new Map();
	for (const path of paths) {
		const parent = dirname(path);
		byParent.set(parent, [...(byParent.get(parent) ?? []), path]);
	}
	const folders = [...byParent.values()];
	for (const inFlight of folderInFlight) {
		const best = {};
		for (let turn = 0; turn < turns; turn++)
			for (const where of ['workers', 'main thread']) {
				const run = await app.inPage(readFolders, folders, inFlight, where);
				if (!best[where] || run.seconds < best[where].seconds) best[where] = run;
			}
		for (const [where, run] of Object.entries(best))
			byFolder.push({ inFlight, where, folders: folders.length, ...run });
	}
	printLocal();
	// The first read over the share connects to it; the sample is read on the kept connection.
	await app.inPage(readAll, [`${proxy}/${sample[0]}`], 'range');
	ranged = await app.inPage(
		readAll,
		sample.map((name) => `${proxy}/${name}`),
		'range'
	);
	bytes = await app.inPage(countBytes, lengthFiles, proxy);
	const bare = await startBareServer(netns);
	stops.push(() => bare.child.kill());
	// Each way's processor time from its own run: the host's and the engine's, the SMB helper's and smbd's.
	const groupOf = (comm) =>
		comm.startsWith('smbd')
			? 'smbd'
			: comm.startsWith('halvix-smb')
				? 'helper'
				: comm.startsWith('halvix')
					? 'host'
					: comm.startsWith('WebKit') && comm !== 'WebKitWebDriver'
						? 'engine'
						: undefined;
	const timed = (url) => timedByProcess(netns, groupOf, () => app.inPage(timeRequests, url, timedRequests));
	perRequest = { share: await timed(`${proxy}/${sample[0]}`), bare: await timed(bare.url) };
} finally {
	for (const stop of stops.reverse()) await stop();
	removeNamespace(netns);
	rmSync(root, { recursive: true, force: true });
}

console.log(
	`over a Samba share through the SMB proxy, one request per read: ${(rangeSample / ranged.seconds).toFixed(0)} files/s ` +
		`over ${rangeSample} files (${((ranged.seconds * 1000) / rangeSample).toFixed(2)} ms per file, ${ranged.failed} without a title)`
);
const cpuPerRequest = ({ seconds }, group) =>
	`${(((seconds[group] ?? 0) * 1000) / timedRequests).toFixed(3)} ms`;
console.log(
	`one 4-byte range request, one after another (${timedRequests}): ${perRequest.share.answer.toFixed(2)} ms over the share ` +
		`through the proxy, ${perRequest.bare.answer.toFixed(2)} ms from a bare loopback server (the page, the host and HTTP alone)`
);
console.log(
	`  processor time a request, each from its own run: over the share the host ${cpuPerRequest(perRequest.share, 'host')} ` +
		`(the proxy among it), the engine ${cpuPerRequest(perRequest.share, 'engine')}, the SMB helper ` +
		`${cpuPerRequest(perRequest.share, 'helper')}, smbd ${cpuPerRequest(perRequest.share, 'smbd')}; from the bare server ` +
		`the host ${cpuPerRequest(perRequest.bare, 'host')}, the engine ${cpuPerRequest(perRequest.bare, 'engine')}`
);
console.log('bytes asked over the share per format (goal: under 10% of the file), and the length read:');
for (const file of bytes)
	console.log(
		`  ${file.name} ${file.seconds} s, ${(file.size / 1e6).toFixed(2)} MB: ${file.asked} bytes asked ` +
			`(${((100 * file.asked) / file.size).toFixed(1)}%) in ${file.requests} requests; ` +
			(file.failure
				? `FAILED over the share: ${file.failure}; read as ${file.localDuration?.toFixed(2)} s locally`
				: `read as ${file.duration?.toFixed(2)} s over the share, ${file.localDuration?.toFixed(2)} s locally` +
					(file.title === 'Length' ? '' : '; TAGS LOST'))
	);
