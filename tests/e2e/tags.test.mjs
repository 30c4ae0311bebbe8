// Tag reading in the real engine: local files parsed in the page's workers give the same tags as the
// same files parsed on the page's main thread, including files whose tags lie beyond the opening read; the
// workers stay between the reads of a run that holds them and go as soon as nothing parses or holds them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './lib/harness.mjs';
import { ffmpeg, metadataArgs } from './lib/media-files.mjs';

const fixtures = join(tmpdir(), 'halvix-tag-fixtures');
execFileSync('bash', [new URL('../fixtures/tags/make-fixtures.sh', import.meta.url).pathname, fixtures]);
const work = mkdtempSync(join(tmpdir(), 'halvix-e2e-tags-'));
const tags = metadataArgs({ title: 'Far Tags', artist: 'Basalt Trio', album: 'Deep Field', track: '2/9' });
// An incompressible cover larger than the opening block, and an MP4 whose index follows its audio.
ffmpeg(
	'-f',
	'lavfi',
	'-i',
	'color=c=gray:s=256x256,noise=alls=100:allf=t',
	'-frames:v',
	'1',
	join(work, 'cover.png')
);
ffmpeg(
	...['-f', 'lavfi', '-i', 'sine=frequency=330:duration=2', '-i', join(work, 'cover.png')],
	...['-map', '0:a', '-map', '1:v', '-c:a', 'flac', '-c:v', 'png', '-disposition:v', 'attached_pic'],
	...tags,
	join(work, 'cover.flac')
);
ffmpeg(
	'-f',
	'lavfi',
	'-i',
	'sine=frequency=330:duration=60',
	'-c:a',
	'aac',
	...tags,
	join(work, 'index-last.m4a')
);

const app = await startApp();
after(async () => {
	await app.stop();
	rmSync(work, { recursive: true, force: true });
});

test('local files parsed in workers give the tags the main thread gives', async () => {
	await app.waitForHooks();
	for (const folder of [fixtures, work])
		await app.inPage(`await hooks.Ingest.allowFolder({ path: args[0] });`, folder);
	const paths = [
		...['flac', 'mp3', 'ogg', 'opus', 'm4a', 'wav', 'wma', 'aac'].map((ext) =>
			join(fixtures, `track.${ext}`)
		),
		...['01.flac', '02.flac', '03.flac'].map((name) => join(fixtures, 'album', name)),
		join(work, 'cover.flac'),
		join(work, 'index-last.m4a'),
		join(work, 'gone.flac'),
		join(work, 'cover.png')
	];
	const result = await app.inPage(
		`const { readTracksTags, holdTagParsers, parsingWorkers, openFileSource, parseWithLength,
			mimeTypeForPath } = hooks.TagReading;
		// Byte arrays compared by length and a checksum: a cover's bytes would swamp the comparison.
		const digest = (key, value) => ArrayBuffer.isView(value)
			? { bytes: value.length, sum: value.reduce((sum, b) => (sum * 31 + b) >>> 0, 7) }
			: value;
		const outcome = (settled) => settled.status === 'fulfilled'
			? JSON.stringify({ common: settled.value.common, format: settled.value.format }, digest)
			: 'failed: ' + (settled.reason?.message ?? settled.reason);
		const items = args[0].map((path) => ({ href: 'file://' + path, sourceType: 'filesystem', sourceRef: path }));
		let workers;
		const inWorkers = await holdTagParsers(async () => {
			const read = (await readTracksTags(items)).map(outcome);
			workers = parsingWorkers();
			return read;
		});
		const workersAfterHold = parsingWorkers();
		await readTracksTags(items);
		const workersAfterRead = parsingWorkers();
		const onMainThread = [];
		for (const path of args[0]) {
			const parsed = (async () => {
				const source = await openFileSource(path);
				source.fileInfo.mimeType = mimeTypeForPath(path);
				return parseWithLength(source);
			})();
			onMainThread.push(outcome(await parsed.then((value) => ({ status: 'fulfilled', value }),
				(reason) => ({ status: 'rejected', reason }))));
		}
		return { inWorkers, onMainThread, workers, workersAfterHold, workersAfterRead };`,
		paths
	);
	assert.ok(result.workers > 0, 'the files were parsed in workers, kept while held');
	assert.equal(result.workersAfterHold, 0, 'the workers went as the hold ended');
	assert.equal(result.workersAfterRead, 0, 'the workers went as a read held by nothing ended');
	assert.deepEqual(result.inWorkers, result.onMainThread);
	const cover = JSON.parse(result.inWorkers[paths.indexOf(join(work, 'cover.flac'))]);
	assert.ok(cover.common.picture[0].data.bytes > 64 * 1024, 'the whole cover came through');
	const far = JSON.parse(result.inWorkers[paths.indexOf(join(work, 'index-last.m4a'))]);
	assert.equal(far.common.title, 'Far Tags');
	assert.equal(Math.round(far.format.duration), 60);
	assert.match(result.inWorkers.at(-2), /^failed: .*gone\.flac/);
	assert.equal(result.inWorkers.at(-1), 'failed: Unknown audio extension: .png');
});

test('a lone album folder read while no worker runs or is held is parsed without starting workers', async () => {
	await app.waitForHooks();
	await app.inPage(`await hooks.Ingest.allowFolder({ path: args[0] });`, fixtures);
	const album = ['01.flac', '02.flac', '03.flac'].map((name) => join(fixtures, 'album', name));
	// More files than a folder parsed on the page's thread may hold: the workers start for them.
	const large = Array.from({ length: 40 }, (_, at) => album[at % album.length]);
	const started = await app.inPage(
		`const { readTracksTags } = hooks.TagReading;
		const Real = window.Worker;
		let started = 0;
		window.Worker = class extends Real {
			constructor(...given) {
				super(...given);
				started += 1;
			}
		};
		try {
			const read = async (paths) => {
				const before = started;
				const items = paths.map((path) => ({ href: 'file://' + path, sourceType: 'filesystem', sourceRef: path }));
				const titles = (await readTracksTags(items)).map((settled) => settled.value?.common.title);
				return { started: started - before, titles };
			};
			return { album: await read(args[0]), large: await read(args[1]) };
		} finally {
			window.Worker = Real;
		}`,
		album,
		large
	);
	assert.equal(started.album.started, 0, 'no worker started for one album folder');
	assert.equal(started.album.titles.filter(Boolean).length, 3);
	assert.ok(started.large.started > 0, 'the workers started for a folder of many files');
	assert.equal(started.large.titles.filter(Boolean).length, 40);
});
