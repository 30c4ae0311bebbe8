import { copyFile, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseBuffer, parseFromTokenizer } from 'music-metadata';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '$lib/platform/native/fake-host';
import {
	bridgedCalls,
	bridgedFetches,
	bridgeNativeHttp,
	nativeHttpMessages
} from '$lib/platform/native/test-http';
import { fileExtension, isWavItem, mimeTypeForPath } from './file-types';
import { openFileSource } from './file-source';
import { openRangeReader, openRangeSource } from './http-source';
import { RangeReader, type ByteSource } from './range-reader';
import { readTrackTags, readTracksTags, type TagSourceItem } from './read-track-tags';
import { parseWithLength } from './stream-length';
import {
	nativeFileCommands,
	realSizeFixtures,
	serveRanges,
	tagFixtures,
	type RangeServer,
	type RangeServerOptions
} from './test-sources';

const formats = ['flac', 'mp3', 'ogg', 'opus', 'm4a', 'wav', 'wma', 'aac'];
let fixtures: string;
let server: RangeServer;

beforeAll(async () => {
	fixtures = tagFixtures();
	installFakeHost(nativeHttpMessages);
	bridgeNativeHttp(nativeFileCommands);
	server = await serveRanges(fixtures);
});
afterAll(() => server.close());

/** The samples of the long fixtures whose container counts them: 20 s at 44.1 kHz, and at Opus's 48 kHz. */
const exactSamples: Record<string, number> = { ogg: 882000, opus: 960000 };

/** A version 1 ID3 tag, as some taggers append to any file. */
function id3v1Tag(): Uint8Array {
	const tag = new Uint8Array(128);
	tag.set(new TextEncoder().encode('TAGSong'));
	return tag;
}

/** An APE version 2 tag of one item, without a header, as some taggers append to any file. */
function apeTag(title = 'Song'): Uint8Array {
	const key = new TextEncoder().encode('Title\0');
	const value = new TextEncoder().encode(title);
	const item = new Uint8Array(8 + key.length + value.length);
	new DataView(item.buffer).setUint32(0, value.length, true);
	item.set(key, 8);
	item.set(value, 8 + key.length);
	const footer = new Uint8Array(32);
	footer.set(new TextEncoder().encode('APETAGEX'));
	const fields = new DataView(footer.buffer);
	fields.setUint32(8, 2000, true);
	fields.setUint32(12, item.length + footer.length, true);
	fields.setUint32(16, 1, true);
	return new Uint8Array([...item, ...footer]);
}

/** What the rest of the system reads of a result; the reader's parse warnings are left out. */
function tagsOf({ common, format }: Awaited<ReturnType<typeof readTrackTags>>) {
	return { common, format };
}

describe('readTrackTags', () => {
	it.each(formats)(
		'reads a %s file the same from memory, locally, by ranges and as a stream',
		async (ext) => {
			const path = join(fixtures, `track.${ext}`);
			const bytes = await readFile(path);
			const fileInfo = { mimeType: mimeTypeForPath(path), size: bytes.length };
			const walked = tagsOf(await parseBuffer(bytes, fileInfo, { duration: true }));
			const expected = tagsOf(
				await parseWithLength({
					fileInfo,
					read: async (start, count) => bytes.subarray(start, start + count)
				})
			);
			// An ADTS stream's length is counted from its frames rather than by the reader's walk over them,
			// which leaves one frame of 1,024 samples uncounted.
			if (ext === 'aac') {
				expect(expected.common).toEqual(walked.common);
				expect(expected.format.duration! - walked.format.duration!).toBeCloseTo(1024 / 44100, 6);
			} else expect(expected).toEqual(walked);
			// RIFF INFO texts are read as Latin-1, so only the ASCII start is compared there.
			if (ext !== 'aac') expect(expected.common.title).toMatch(/^Song /);

			const local = await readTrackTags({
				href: `file://${path}`,
				sourceType: 'filesystem',
				sourceRef: path
			});
			expect(tagsOf(local)).toEqual(expected);
			// Blocks far smaller than the file's parts: every read crosses or misses the blocks kept.
			const tiny = await openFileSource(path, 64);
			tiny.fileInfo.mimeType = mimeTypeForPath(path);
			expect(tagsOf(await parseWithLength(tiny))).toEqual(expected);

			const url = `${server.url}/track.${ext}`;
			const ranged = await readTrackTags({ href: url, sourceType: 'smb', sourceRef: `track.${ext}` });
			const streamed = await readTrackTags({ href: url, sourceType: 'dlna', sourceRef: `track.${ext}` });
			// Over HTTP the type comes from the server, not the name; the tags do not depend on it.
			expect(tagsOf(ranged)).toEqual(expected);
			expect(tagsOf(streamed).common).toEqual(expected.common);
		}
	);

	it.each(['flac', 'mp3', 'ogg', 'opus', 'm4a', 'wma', 'aac'])(
		'gives a %s file that goes on past what the tags take its length, locally, by ranges and as a stream',
		async (ext) => {
			const path = join(fixtures, 'long', `long.${ext}`);
			const local = await readTrackTags({
				href: `file://${path}`,
				sourceType: 'filesystem',
				sourceRef: path
			});
			const ranged = await readTrackTags({
				href: `${server.url}/long/long.${ext}`,
				sourceType: 'smb',
				sourceRef: `long.${ext}`
			});
			// A media server as the usual one answers ranges (refusing one past the end), and one without ranges.
			const streamed = [];
			for (const options of [{ strictEnd: true }, { ranges: false }]) {
				const other = await serveRanges(fixtures, options);
				const item = { href: `${other.url}/long/long.${ext}`, sourceRef: `long.${ext}` };
				streamed.push(await readTrackTags({ ...item, sourceType: 'dlna' }));
				await other.close();
			}
			for (const { format } of [local, ranged, ...streamed]) {
				expect(format.duration).toBeGreaterThan(19.9);
				expect(format.duration).toBeLessThan(20.2);
				expect(format.bitrate).toBeGreaterThan(0);
				// Exact where the container counts samples: an Opus count starts after the pre-skip.
				if (ext in exactSamples) expect(format.numberOfSamples).toBe(exactSamples[ext]);
			}
		}
	);

	it.each(['ogg', 'opus'])(
		'reads the length of a long %s file by ranges from its opening and last pages alone',
		async (ext) => {
			const url = `${server.url}/long/long.${ext}`;
			// Its head tells no tags: it is read for them from its head, then with its end.
			server.ranges.length = 0;
			await parseFromTokenizer(new RangeReader(await openRangeSource(url), false), { skipPostHeaders: true });
			const head = server.ranges.slice(1);
			server.ranges.length = 0;
			await parseFromTokenizer(await openRangeReader(url));
			const tagsAlone = [...server.ranges];
			server.ranges.length = 0;
			await readTrackTags({ href: url, sourceType: 'smb', sourceRef: `long.${ext}` });
			const size = (await readFile(join(fixtures, 'long', `long.${ext}`))).length;
			// The opening page's header with an Opus head, and the file's last 8 KiB, where its last page lies.
			const tail = Math.max(0, size - 8 * 1024);
			expect(server.ranges).toEqual([
				tagsAlone[0],
				...head,
				...tagsAlone.slice(1),
				`bytes=0-${27 + 255 + 19 - 1}`,
				`bytes=${tail}-${size - 1}`
			]);
		}
	);

	it.each([
		['an ID3v1 tag', id3v1Tag()],
		['an APE tag', apeTag()],
		// The last page is then looked for further back than the file's last 8 KiB.
		['an APE tag of 10 kB', apeTag('Song'.repeat(2500))]
	])(
		'counts every page of a long Ogg file followed by %s, locally, by ranges and as a stream',
		async (_, trailer) => {
			const folder = await mkdtemp(join(tmpdir(), 'halvix-ogg-'));
			const long = await readFile(join(fixtures, 'long', 'long.ogg'));
			await writeFile(join(folder, 'long.ogg'), Buffer.concat([long, trailer]));
			const other = await serveRanges(folder);
			try {
				const item = { sourceRef: 'long.ogg' };
				const reads = [
					await readTrackTags({ ...item, href: `file://${folder}/long.ogg`, sourceType: 'filesystem' }),
					await readTrackTags({ ...item, href: `${other.url}/long.ogg`, sourceType: 'smb' }),
					await readTrackTags({ ...item, href: `${other.url}/long.ogg`, sourceType: 'dlna' })
				];
				expect(reads.map(({ format }) => format.numberOfSamples)).toEqual([882000, 882000, 882000]);
			} finally {
				await other.close();
				await rm(folder, { recursive: true });
			}
		}
	);

	const rangeLength = (range: string | undefined) => {
		const [start, end] = (range ?? '').replace('bytes=', '').split('-').map(Number);
		return end - start + 1;
	};
	// Only the reads for the length ask for more than a few kilobytes at once: an Ogg file's last 8 KiB, and
	// an ADTS stream's frames, counted in windows of at least 2 KiB.
	const longRead = (range: string | undefined) => rangeLength(range) >= 8 * 1024;
	const framesRead = (range: string | undefined) => rangeLength(range) >= 2 * 1024;
	it.each([
		['its probe answered outside 2xx', 'long.ogg', 'dlna', { fault: (range) => (range ? 500 : undefined) }],
		[
			'a range refused after the probe',
			'long.ogg',
			'dlna',
			{ fault: (range) => (range && range !== 'bytes=0-0' ? 416 : undefined) }
		],
		[
			'its last page’s read refused',
			'long.ogg',
			'smb',
			{ fault: (range) => (longRead(range) ? 416 : undefined) }
		],
		[
			'the read of its frames broken off',
			'long.aac',
			'smb',
			{ fault: (range) => (framesRead(range) ? 'cut' : undefined) }
		],
		// The walk over the whole stream is the one GET without a range after the tags' own.
		[
			'the whole stream broken off',
			'long.aac',
			'dlna',
			{ ranges: false, fault: (range, at) => (range === undefined && at > 0 ? 'cut' : undefined) }
		]
	] satisfies [string, string, string, RangeServerOptions][])(
		'keeps a track whose length step fails on %s, without a length, and names it in a warning',
		async (_, name, sourceType, options) => {
			const item = { sourceRef: `long/${name}`, sourceType: sourceType as TagSourceItem['sourceType'] };
			const whole = await readTrackTags({ ...item, href: `${server.url}/long/${name}` });
			const faulty = await serveRanges(fixtures, options);
			const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
			try {
				const kept = await readTrackTags({ ...item, href: `${faulty.url}/long/${name}` });
				expect(kept.common).toEqual(whole.common);
				expect(kept.format).toMatchObject({ container: whole.format.container, codec: whole.format.codec });
				expect(kept.format.duration).toBeUndefined();
				expect(kept).not.toHaveProperty('lengthFailure');
				expect(warn).toHaveBeenCalledWith('READ TRACK TAGS | Length unread |', {
					track: `long/${name}`,
					message: expect.any(String)
				});
			} finally {
				warn.mockRestore();
				await faulty.close();
			}
		}
	);

	it.each(['flac', 'ogg', 'opus'])(
		'reads a share’s %s file whose head tells its tags without looking at its end',
		async (ext) => {
			const size = (await readFile(join(fixtures, `track.${ext}`))).length;
			server.ranges.length = 0;
			const { common } = await readTrackTags({
				href: `${server.url}/track.${ext}`,
				sourceType: 'smb',
				sourceRef: `track.${ext}`
			});
			expect(common.title).toMatch(/^Song /);
			const starts = server.ranges.map((range) => Number(/^bytes=(\d+)-/.exec(range ?? '')?.[1]));
			expect(starts.filter((start) => start >= size - 128 - 32)).toEqual([]);
		}
	);

	it('keeps the ID3v1 tag at the end of a share’s FLAC file whose head tells no tags', async () => {
		const folder = await mkdtemp(join(tmpdir(), 'halvix-flac-id3v1-'));
		const flac = await readFile(join(fixtures, 'long', 'long.flac'));
		await writeFile(join(folder, 'tail.flac'), Buffer.concat([flac, id3v1Tag()]));
		const share = await serveRanges(folder);
		try {
			const { common, format } = await readTrackTags({
				href: `${share.url}/tail.flac`,
				sourceType: 'smb',
				sourceRef: 'tail.flac'
			});
			expect(common.title).toBe('Song');
			expect(format.duration).toBe(20);
		} finally {
			await share.close();
			await rm(folder, { recursive: true });
		}
	});

	// Each request's bytes come with its head: a call to the host per request, the probe and the length
	// step's reads included.
	it.each(['track.flac', 'track.mp3', 'track.m4a', 'long/long.ogg', 'long/long.aac'])(
		'reads the SMB file %s with one call to the host per request',
		async (name) => {
			server.ranges.length = 0;
			const since = bridgedCalls.length;
			const tags = await readTrackTags({ href: `${server.url}/${name}`, sourceType: 'smb', sourceRef: name });
			expect(tags.format.duration).toBeGreaterThan(0);
			expect(server.ranges.length).toBeGreaterThan(1);
			expect(bridgedCalls.slice(since)).toEqual(server.ranges.map(() => 'plugin:http|fetch'));
		}
	);

	it('reads an SMB file by small ranges after a one-byte probe, never whole', async () => {
		server.ranges.length = 0;
		await readTrackTags({ href: `${server.url}/track.flac`, sourceType: 'smb', sourceRef: 'track.flac' });
		expect(server.ranges[0]).toBe('bytes=0-0');
		expect(server.ranges.slice(1).every((r) => /^bytes=\d+-\d+$/.test(r ?? ''))).toBe(true);
		expect(server.ranges).toContain('bytes=0-3');
	});

	it.each([
		['rtsp://host/a.flac', 'Unsupported href | rtsp://host/a.flac'],
		['smb://host/a.flac', 'Unsupported href | smb://host/a.flac']
	])('refuses the address %s', async (href, message) => {
		await expect(readTrackTags({ href, sourceType: 'smb', sourceRef: 'a.flac' })).rejects.toThrow(message);
	});

	it('refuses local files of a kind it has no type for, after reading them', async () => {
		const folder = await mkdtemp(join(tmpdir(), 'halvix-tags-'));
		for (const name of ['a.ape', 'b.wv', 'README', '.flac']) {
			await copyFile(join(fixtures, 'track.flac'), join(folder, name));
			const ext = fileExtension(name);
			await expect(
				readTrackTags({ href: `file://${folder}/${name}`, sourceType: 'filesystem', sourceRef: name })
			).rejects.toThrow(`Unknown audio extension: .${ext}`);
		}
		await expect(
			readTrackTags({ href: `file://${folder}/gone.flac`, sourceType: 'filesystem', sourceRef: 'gone.flac' })
		).rejects.toThrow(/gone\.flac/);
	});

	// The stream's first bytes, where the tags lie, come with its head: what is read on past them is one
	// part more at most.
	it('reads a media server item with its first bytes in the call that asks for it', async () => {
		const since = bridgedCalls.length;
		const href = `${server.url}/track.flac`;
		const { common } = await readTrackTags({ href, sourceType: 'dlna', sourceRef: 'track.flac' });
		expect(common.title).toBeTruthy();
		const [first, ...rest] = bridgedCalls.slice(since);
		expect(first).toBe('plugin:http|fetch');
		expect(rest.length).toBeLessThanOrEqual(1);
		expect(rest.every((call) => call === 'plugin:http|fetch_read_body')).toBe(true);
	});

	it('fails a stream answered outside 2xx with the status and address', async () => {
		const failing = await serveRanges(fixtures, { fault: () => 500 });
		const href = `${failing.url}/track.flac`;
		await expect(readTrackTags({ href, sourceType: 'dlna', sourceRef: 'track.flac' })).rejects.toThrow(
			`HTTP 500 for ${href}`
		);
		await failing.close();
	});
});

describe('a media server’s item', () => {
	let real: string;
	let folder: string;
	let ranged: RangeServer;
	let noRanges: RangeServer;
	beforeAll(async () => {
		real = realSizeFixtures();
		// Files that end with tags of their own: an MPEG file with no others, an ADTS stream with one appended;
		// and an MPEG file whose tags lie at its start.
		folder = await mkdtemp(join(tmpdir(), 'halvix-tail-tags-'));
		await copyFile(join(real, 'id3v1.mp3'), join(folder, 'id3v1.mp3'));
		await copyFile(join(real, 'real.mp3'), join(folder, 'real.mp3'));
		await writeFile(
			join(folder, 'tail.aac'),
			Buffer.concat([await readFile(join(real, 'real.aac')), id3v1Tag()])
		);
		ranged = await serveRanges(folder);
		noRanges = await serveRanges(folder, { ranges: false });
	});
	afterAll(async () => {
		await ranged.close();
		await noRanges.close();
		await rm(folder, { recursive: true });
	});

	/** What the page read of the bodies of the requests since the `since`th: of its stream, and by ranges. */
	function moved(since: number) {
		const ranged = (asked: Record<string, unknown>) =>
			(asked.headers as [string, string][]).some(([name]) => name.toLowerCase() === 'range');
		const sum = (list: typeof bridgedFetches) => list.reduce((total, asked) => total + asked.bodyBytes, 0);
		const asked = bridgedFetches.slice(since);
		return { stream: sum(asked.filter((a) => !ranged(a))), ranges: sum(asked.filter(ranged)) };
	}

	/** The file, and how far into its first half the tag reader reads it for its tags and length. */
	async function headNeeded(path: string) {
		const bytes = new Uint8Array(await readFile(path));
		let furthest = 0;
		await parseWithLength({
			fileInfo: { size: bytes.length, mimeType: mimeTypeForPath(path) },
			async read(start, count) {
				if (start < bytes.length / 2) furthest = Math.max(furthest, start + count);
				return bytes.subarray(start, start + count);
			}
		});
		return furthest;
	}

	// The bridge hands the page the body as it arrives, in parts of up to 64 KiB, and the page's stream
	// keeps one part queued ahead of its reader.
	const PART = 64 * 1024;
	const STREAM_SLACK = 2 * PART;

	it.each([
		['flac', 30],
		['mp3', 80],
		['ogg', 80],
		['m4a', 80]
	])(
		'takes of a %s file of a few MiB its head as a stream and at most its end by ranges',
		async (ext, seconds) => {
			const name = `real.${ext}`;
			const head = await headNeeded(join(real, name));
			const other = await serveRanges(real, { strictEnd: true });
			try {
				const url = `${other.url}/${name}`;
				const since = bridgedFetches.length;
				const { common, format } = await readTrackTags({ href: url, sourceType: 'dlna', sourceRef: name });
				expect(common).toMatchObject({
					title: 'Song Ü',
					album: 'Best (Remastered)',
					track: { no: 3, of: 12 }
				});
				expect(format.duration).toBeGreaterThan(seconds - 0.1);
				expect(format.duration).toBeLessThan(seconds + 0.1);
				const { stream, ranges } = moved(since);
				expect(stream).toBeLessThanOrEqual(head + STREAM_SLACK);
				expect(ranges).toBeLessThanOrEqual(2 * PART);
			} finally {
				await other.close();
			}
		}
	);

	it.each([
		['an MPEG file', 'id3v1.mp3', 'Tail Song'],
		['an ADTS stream', 'tail.aac', 'Song']
	])('keeps the tags at the end of %s where the server answers ranges', async (_, name, title) => {
		const tags = await readTrackTags({ href: `${ranged.url}/${name}`, sourceType: 'dlna', sourceRef: name });
		expect(tags.common.title).toBe(title);
	});

	it('walks the one stream of an MPEG file whose only tags end it, from a server that answers no ranges', async () => {
		const size = (await readFile(join(folder, 'id3v1.mp3'))).length;
		const since = bridgedFetches.length;
		const { common, format } = await readTrackTags({
			href: `${noRanges.url}/id3v1.mp3`,
			sourceType: 'dlna',
			sourceRef: 'id3v1.mp3'
		});
		expect(common).toMatchObject({ title: 'Tail Song', artist: 'Tail Artist', album: 'Tail Album' });
		expect(format.duration).toBeGreaterThan(79.9);
		// The stream once to its end; the look-up of its end asks for a range once and drops the whole file
		// sent in its place.
		const { stream, ranges } = moved(since);
		expect(stream).toBe(size);
		expect(ranges).toBeLessThanOrEqual(PART);
		expect(bridgedFetches.length - since).toBe(2);
	});

	it('reads an MPEG file whose head tells its tags from a server that answers no ranges without walking to its end', async () => {
		const head = await headNeeded(join(folder, 'real.mp3'));
		const since = bridgedFetches.length;
		const { common } = await readTrackTags({
			href: `${noRanges.url}/real.mp3`,
			sourceType: 'dlna',
			sourceRef: 'real.mp3'
		});
		expect(common.title).toBe('Song Ü');
		const { stream, ranges } = moved(since);
		expect(stream).toBeLessThanOrEqual(head + STREAM_SLACK);
		expect(ranges).toBeLessThanOrEqual(PART);
	});
});

describe('a share’s file whose head gives no length', () => {
	let folder: string;
	let share: RangeServer;
	beforeAll(async () => {
		const real = realSizeFixtures();
		folder = await mkdtemp(join(tmpdir(), 'halvix-frame-length-'));
		for (const name of ['real.aac', 'vbr.mp3', 'cover.mp3'])
			await copyFile(join(real, name), join(folder, name));
		// 64 KiB of tag after the audio: two seconds of it, were it counted as audio.
		const tag = apeTag('x'.repeat(64 * 1024));
		await writeFile(join(folder, 'ape.aac'), Buffer.concat([await readFile(join(real, 'real.aac')), tag]));
		share = await serveRanges(folder);
	});
	afterAll(async () => {
		await share.close();
		await rm(folder, { recursive: true });
	});

	it('reads an ADTS stream that the share types as MP4, as the SMB proxy does', async () => {
		const proxyLike = await serveRanges(folder, { types: { aac: 'audio/mp4' } });
		try {
			const { format } = await readTrackTags({
				href: `${proxyLike.url}/real.aac`,
				sourceType: 'smb',
				sourceRef: 'Artist/Album/real.aac'
			});
			expect(format.container).toMatch(/^ADTS/);
			expect(format.duration).toBeGreaterThan(79);
		} finally {
			await proxyLike.close();
		}
	});

	const askedBytes = (ranges: (string | undefined)[]) =>
		ranges.reduce((sum, range) => {
			const [start, end] = (range ?? '').replace('bytes=', '').split('-').map(Number);
			return sum + end - start + 1;
		}, 0);

	it.each([
		['an ADTS stream', 'real.aac'],
		['an ADTS stream with an APE tag after its audio', 'ape.aac'],
		['a VBR MPEG file without a frame count', 'vbr.mp3'],
		['a VBR MPEG file without a frame count behind a picture', 'cover.mp3']
	])('reads the length of %s from under a tenth of its bytes, within a second', async (_, name) => {
		const bytes = await readFile(join(folder, name));
		const { format: whole } = await parseBuffer(
			bytes,
			{ mimeType: mimeTypeForPath(name), size: bytes.length },
			{ duration: true }
		);
		share.ranges.length = 0;
		const { format } = await readTrackTags({
			href: `${share.url}/${name}`,
			sourceType: 'smb',
			sourceRef: name
		});
		expect(askedBytes(share.ranges)).toBeLessThan(bytes.length / 10);
		expect(Math.abs(format.duration! - whole.duration!)).toBeLessThan(1);
		expect(format.bitrate).toBeGreaterThan(0);
	});
});

describe('readTracksTags', () => {
	it('reads a list the same as one by one, each failure in its place', async () => {
		const items: TagSourceItem[] = [
			...formats.map((ext) => join(fixtures, `track.${ext}`)),
			join(fixtures, 'gone.flac')
		].map((path) => ({ href: `file://${path}`, sourceType: 'filesystem', sourceRef: path }));
		items.splice(2, 0, { href: `${server.url}/track.flac`, sourceType: 'smb', sourceRef: 'track.flac' });
		const oneByOne = await Promise.allSettled(items.map((item) => readTrackTags(item)));
		const together = await readTracksTags(items);
		expect(together.map((r) => r.status)).toEqual([...items.map(() => 'fulfilled').slice(1), 'rejected']);
		together.forEach((result, at) => {
			const alone = oneByOne[at];
			if (result.status === 'fulfilled' && alone.status === 'fulfilled')
				expect(tagsOf(result.value)).toEqual(tagsOf(alone.value));
			else expect(result).toEqual(alone);
		});
	});
});

describe('openRangeReader', () => {
	it.each([
		[{ ranges: false }, (url: string) => `Server does not support Range requests for ${url}`],
		[{ fault: () => 404 }, (url: string) => `Request failed for ${url} (status: 404)`]
	])('refuses a server answering the probe with %o', async (options, message) => {
		const other = await serveRanges(fixtures, options);
		const url = `${other.url}/track.flac`;
		await expect(openRangeReader(url)).rejects.toThrow(message(url));
		await other.close();
	});

	it('takes the length and type from the probe; an unknown total leaves the size absent', async () => {
		const reader = await openRangeReader(`${server.url}/track.flac`);
		expect(reader.fileInfo).toMatchObject({
			size: (await readFile(join(fixtures, 'track.flac'))).length,
			mimeType: 'audio/flac'
		});
		const unknown = await serveRanges(fixtures, { unknownTotal: true });
		const open = await openRangeReader(`${unknown.url}/track.flac`);
		expect(open.fileInfo.size).toBeUndefined();
		expect(await open.ignore(1e9)).toBe(1e9);
		await unknown.close();
	});

	it('peeks without moving, so the next read asks for the same range', async () => {
		const reader = await openRangeReader(`${server.url}/track.flac`);
		server.ranges.length = 0;
		const buffer = new Uint8Array(4);
		expect(await reader.peekBuffer(buffer, { position: 8 })).toBe(4);
		reader.setPosition(8);
		expect(await reader.readBuffer(buffer)).toBe(4);
		expect(server.ranges).toEqual(['bytes=8-11', 'bytes=8-11']);
		expect(reader.position).toBe(12);
	});
});

describe('RangeReader', () => {
	// A 1000-byte file whose reads are recorded.
	function thousandBytes() {
		const bytes = Uint8Array.from({ length: 1000 }, (_, i) => i & 0xff);
		const reads: [number, number][] = [];
		const source: ByteSource = {
			fileInfo: { size: 1000 },
			async read(start, count) {
				reads.push([start, count]);
				return bytes.subarray(start, start + count);
			}
		};
		return { reader: new RangeReader(source), reads };
	}

	it('clips a skip at the end of a file of known size and refuses a negative one', async () => {
		const { reader, reads } = thousandBytes();
		reader.setPosition(990);
		expect(await reader.ignore(50)).toBe(10);
		expect(reader.position).toBe(1000);
		await expect(reader.ignore(-1)).rejects.toThrow(new RangeError('ignore length must be >= 0'));
		expect(reads).toEqual([]);
	});

	it('returns a short read at the end, and fails a token that does not fit with "End of stream"', async () => {
		const { reader, reads } = thousandBytes();
		reader.setPosition(995);
		expect(await reader.readBuffer(new Uint8Array(16))).toBe(5);
		expect(reader.position).toBe(1000);
		reader.setPosition(995);
		await expect(reader.readToken({ len: 4, get: () => 0 }, 998)).rejects.toThrow('End of stream');
		expect(reads).toEqual([
			[995, 16],
			[998, 4]
		]);
	});

	it('decodes numbers at the position and moves past them only when reading', async () => {
		const { reader } = thousandBytes();
		reader.setPosition(1);
		const u16be = { len: 2, get: (b: Uint8Array, o: number) => (b[o] << 8) | b[o + 1] };
		expect(await reader.peekNumber(u16be)).toBe(0x0102);
		expect(reader.position).toBe(1);
		expect(await reader.readNumber(u16be)).toBe(0x0102);
		expect(reader.position).toBe(3);
	});
});

describe('file names', () => {
	it.each([
		['/m/01 Intro.FLAC', 'flac'],
		['C:\\music\\01.mp3', 'mp3'],
		['/m/.flac', ''],
		['/m/README', ''],
		['/m.d/README', ''],
		['', '']
	])('%s has the extension "%s"', (path, ext) => {
		expect(fileExtension(path)).toBe(ext);
	});

	it('types a path by its extension', () => {
		expect(mimeTypeForPath('/m/01 Intro.FLAC')).toBe('audio/flac');
		expect(() => mimeTypeForPath('/m/README')).toThrow('Unknown audio extension: .');
	});

	it('tells WAV items by their source reference only', () => {
		expect(isWavItem({ sourceRef: 'a/Track.WAV' })).toBe(true);
		expect(isWavItem({ sourceRef: 'a/track.wave' })).toBe(false);
	});
});
