// Tag-reading benchmark in the real engine: every track of a generated 10,000-track library is read
// locally (by ranges over the native file service), a sample of it through a loopback range server
// (as SMB files are read through the proxy), and the bytes one read costs are counted for a short and
// a 10-minute file of each format. Prints the figures; no pass or fail. Run under tests/e2e/with-display.sh.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from '../../tests/e2e/lib/harness.mjs';

const trackCount = Number(process.env.TAGS_BENCH_TRACKS ?? 10000);
// Reading by one HTTP request per read is slow by design; a sample shows its rate.
const rangeSample = Math.min(trackCount, Number(process.env.TAGS_BENCH_RANGE_SAMPLE ?? 200));
const work = process.env.TAGS_BENCH_DIR ?? join(tmpdir(), 'halvix-bench-tags');
const generator = new URL('make-library.sh', import.meta.url).pathname;
const library = join(work, `library-${trackCount}`);
const made = join(work, `library-${trackCount}.made`);
mkdirSync(work, { recursive: true });

// Making the library takes minutes: one made by this version of the script is kept.
if (!existsSync(made) || statSync(made).mtimeMs < statSync(generator).mtimeMs) {
	execFileSync('bash', [generator, String(trackCount), library, '1'], { stdio: 'inherit' });
	writeFileSync(made, '');
}
const relative = readFileSync(`${library}.manifest.tsv`, 'utf8')
	.split('\n')
	.filter(Boolean)
	.map((line) => line.split('\t')[0]);

// One short and one 10-minute file per format, tagged alike.
const lengths = { short: 10, long: 600 };
const codecs = {
	flac: ['-c:a', 'flac'],
	mp3: ['-c:a', 'libmp3lame', '-q:a', '4'],
	ogg: ['-c:a', 'libvorbis'],
	opus: ['-c:a', 'libopus'],
	m4a: ['-c:a', 'aac'],
	aac: ['-c:a', 'aac', '-f', 'adts']
};
const lengthFiles = [];
for (const [name, seconds] of Object.entries(lengths)) {
	for (const [ext, codec] of Object.entries(codecs)) {
		const file = join(work, `${name}.${ext}`);
		if (!existsSync(file))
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
				file
			]);
		lengthFiles.push({ name, ext, seconds, path: file, size: statSync(file).size });
	}
}

// The files of the work folder with byte ranges, as the SMB proxy serves them.
const server = createServer(async (request, response) => {
	const path = join(work, decodeURIComponent(new URL(request.url, 'http://x').pathname));
	try {
		const { size } = await stat(path);
		const [, a, b] = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? '') ?? [];
		if (a === undefined) return void response.writeHead(200).end(await readFile(path));
		const start = Number(a);
		const end = Math.min(Number(b), size - 1);
		const bytes = Buffer.alloc(Math.max(0, end - start + 1));
		const handle = await (await import('node:fs/promises')).open(path);
		await handle.read(bytes, 0, bytes.length, start);
		await handle.close();
		response.writeHead(206, { 'content-range': `bytes ${start}-${end}/${size}` }).end(bytes);
	} catch {
		response.writeHead(404).end('File not found');
	}
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const base = `http://127.0.0.1:${server.address().port}`;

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

// The bytes a read costs: carried from the native side locally, asked for by range over HTTP.
const countBytes = `
	const [files, base] = args;
	const { openFileSource, openRangeSource, parseWithLength, mimeTypeForPath } = window.__halvixTest.TagReading;
	const out = [];
	for (const file of files) {
		const local = await openFileSource(file.path);
		local.fileInfo.mimeType = mimeTypeForPath(file.path);
		const tags = await parseWithLength(local);
		const remote = await openRangeSource(base + '/' + file.path.split('/').pop());
		let requested = 0, requests = 1;
		const counted = { fileInfo: remote.fileInfo, read: (at, n) => { requested += n; requests++; return remote.read(at, n); } };
		await parseWithLength(counted);
		out.push({ ...file, local: local.bytesTransferred, remote: requested + 1, requests,
			duration: tags.format.duration, title: tags.common.title });
	}
	return out;`;

const app = await startApp();
let local, ranged, bytes;
const byFolder = [];
const folderInFlight = [1, 8];
// The machine is shared: the two ways take turns, and each keeps its best turn.
const folderTurns = 3;
try {
	await app.waitForHooks();
	await app.session.timeouts(1800000);
	// The folders are granted to the file service as a library's root is.
	for (const folder of [library, work]) {
		await app.inPage(
			`return window.webkit.messageHandlers.halvix.postMessage({ cmd: 'allow_folder', args: { path: args[0] } });`,
			folder
		);
	}
	const paths = relative.map((p) => join(library, p));
	// A first pass warms the page cache and the engine, so both passes below read the same way.
	await app.run(readAll, paths.slice(0, 200), 'local');
	local = await app.inPage(readAll, paths, 'local');
	const byParent = new Map();
	for (const path of paths) {
		const parent = path.slice(0, path.lastIndexOf('/'));
		byParent.set(parent, [...(byParent.get(parent) ?? []), path]);
	}
	const folders = [...byParent.values()];
	for (const inFlight of folderInFlight) {
		const best = {};
		for (let turn = 0; turn < folderTurns; turn++)
			for (const where of ['workers', 'main thread']) {
				const run = await app.inPage(readFolders, folders, inFlight, where);
				if (!best[where] || run.seconds < best[where].seconds) best[where] = run;
			}
		for (const [where, run] of Object.entries(best))
			byFolder.push({ inFlight, where, folders: folders.length, ...run });
	}
	const sample = relative
		.slice(0, rangeSample)
		.map((p) => `${base}/library-${trackCount}/${p.split('/').map(encodeURIComponent).join('/')}`);
	ranged = await app.inPage(readAll, sample, 'range');
	bytes = await app.inPage(countBytes, lengthFiles, base);
} finally {
	await app.stop();
	server.close();
}

console.log(
	`tags: ${relative.length} tracks of a generated library (${library}); load average ${loadavg()
		.map((l) => l.toFixed(2))
		.join(', ')}`
);
console.log(
	`local, one file after another, by ranges over the native file service: ${(relative.length / local.seconds).toFixed(0)} files/s ` +
		`(${((local.seconds * 1000) / relative.length).toFixed(2)} ms per file, ${local.failed} without a title; goal: at least 3,000 files/s)`
);
for (const run of byFolder)
	console.log(
		`local, a folder per native call, ${run.inFlight} of ${run.folders} folders at once, parsed in the ${run.where}: ` +
			`${(relative.length / run.seconds).toFixed(0)} files/s (${((run.seconds * 1000) / relative.length).toFixed(2)} ms per file, ${run.failed} without a title)`
	);
console.log(
	`loopback range server, one request per read: ${(rangeSample / ranged.seconds).toFixed(0)} files/s ` +
		`over ${rangeSample} files (${((ranged.seconds * 1000) / rangeSample).toFixed(2)} ms per file, ${ranged.failed} without a title)`
);
for (const file of bytes)
	console.log(
		`${file.ext} ${file.seconds} s (${(file.size / 1e6).toFixed(1)} MB, read as ${file.duration?.toFixed(0)} s): ` +
			`${file.local} bytes carried locally, ${file.remote} bytes asked for by range in ${file.requests} requests`
	);
