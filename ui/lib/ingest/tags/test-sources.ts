// Test support for tag reading: the fixture files, the native file service's range read over the real
// disk, and a loopback server that answers byte ranges the way the SMB proxy does.
import { open, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { AUDIO_MIME_TYPES, fileExtension } from './file-types';
import { serveLoopback, type BinaryCommand, type LoopbackServer } from '$lib/platform/native/test-http';

export { alikeFixtures, realSizeFixtures, tagFixtures } from './fixture-folder';

async function readRange(path: string, offset: number, length: number, tail: number) {
	const file = await open(path);
	try {
		const { size } = await file.stat();
		const count = Math.max(0, Math.min(length, size - offset));
		const tailCount = Math.min(tail, size);
		const answer = new Uint8Array(8 + count + tailCount);
		new DataView(answer.buffer).setBigUint64(0, BigInt(size), true);
		await file.read(answer, 8, count, offset);
		await file.read(answer, 8 + count, tailCount, size - tailCount);
		return answer;
	} finally {
		await file.close();
	}
}

const octets = (bytes: Uint8Array) =>
	new Response(bytes as BodyInit, { headers: { 'content-type': 'application/octet-stream' } });

/** "plugin:fs|read_file_range" as the native file service answers it: the length, the range, the tail. */
export const nativeFileRange: BinaryCommand = async ({ path, offset, length, tail = 0 }) =>
	octets(await readRange(path as string, offset as number, length as number, tail as number));

/** "plugin:fs|read_file_heads": per file a status byte, the payload's length, then its opening or its
 * error; the opening as the native side gives a file of a kind it does not know: `length` and `tail`. */
export const nativeFileHeads: BinaryCommand = async ({ paths, length, tail = 0 }) => {
	const entries: Uint8Array[] = [];
	for (const path of paths as string[]) {
		const payload = await readRange(path, 0, length as number, tail as number).then(
			(range) => ({ ok: true, bytes: withHeadLength(range, tail as number) }),
			(error: Error) => ({
				ok: false,
				bytes: new TextEncoder().encode(error.message)
			})
		);
		const head = new Uint8Array(5);
		head[0] = payload.ok ? 1 : 0;
		new DataView(head.buffer).setUint32(1, payload.bytes.length, true);
		entries.push(head, payload.bytes);
	}
	return octets(new Uint8Array(await new Blob(entries as BlobPart[]).arrayBuffer()));
};

/** A range answer (the length, the head, the tail) with the head's length put after the file's length. */
function withHeadLength(range: Uint8Array, tail: number): Uint8Array {
	const size = Number(new DataView(range.buffer).getBigUint64(0, true));
	const out = new Uint8Array(range.length + 4);
	out.set(range.subarray(0, 8));
	new DataView(out.buffer).setUint32(8, range.length - 8 - Math.min(tail, size), true);
	out.set(range.subarray(8), 12);
	return out;
}

/** The file service's byte commands, for a test that reads local files. */
export const nativeFileCommands = {
	'plugin:fs|read_file_range': nativeFileRange,
	'plugin:fs|read_file_heads': nativeFileHeads
};

export interface RangeServer extends LoopbackServer {
	/** The Range header of every request, in order. */
	ranges: (string | undefined)[];
}

export interface RangeServerOptions {
	/** False: a server that ignores Range headers and sends whole files. */
	ranges?: boolean;
	/** The total length given as "*" in Content-Range. */
	unknownTotal?: boolean;
	/**
	 * What goes wrong with a request, by its Range header (none for a plain GET) and its place among all
	 * requests so far (from 0): a status answered with no file, or "cut" for an answer broken off half-way.
	 */
	fault?: (range: string | undefined, index: number) => number | 'cut' | undefined;
	/** A range that reaches past the end is refused (416) rather than cut short, as one media server does. */
	strictEnd?: boolean;
	/** The Content-Type by extension where it is not the one a local file of that name is read as. */
	types?: Record<string, string>;
}

/** Serves the files of a folder, honouring "bytes=a-b" ranges, typed by their extension. */
export async function serveRanges(
	folder: string,
	{ ranges = true, unknownTotal = false, fault, strictEnd = false, types = {} }: RangeServerOptions = {}
): Promise<RangeServer> {
	const seen: (string | undefined)[] = [];
	const server = await serveLoopback(async (request, response) => {
		const range = request.headers.range;
		const faulty = fault?.(range, seen.length);
		seen.push(range);
		if (typeof faulty === 'number') return void response.writeHead(faulty).end('failed');
		const path = join(folder, decodeURIComponent(new URL(request.url!, 'http://x').pathname));
		const size = await stat(path).then(
			(s) => s.size,
			() => -1
		);
		if (size < 0) return void response.writeHead(404).end('File not found');
		const bytes = await readFile(path);
		const match = ranges ? /^bytes=(\d+)-(\d+)$/.exec(range ?? '') : null;
		const type =
			types[fileExtension(path)] ?? AUDIO_MIME_TYPES[fileExtension(path)] ?? 'application/octet-stream';
		const send = (status: number, headers: Record<string, string | number>, body: Uint8Array) => {
			response.writeHead(status, { 'content-type': type, 'content-length': body.length, ...headers });
			if (faulty !== 'cut') return void response.end(body);
			response.write(body.subarray(0, body.length >> 1), () => response.destroy());
		};
		if (!match) return send(200, {}, bytes);
		const start = Number(match[1]);
		if (strictEnd && Number(match[2]) >= size) return void response.writeHead(416).end('Not satisfiable');
		const end = Math.min(Number(match[2]), size - 1);
		const total = unknownTotal ? '*' : size;
		send(206, { 'content-range': `bytes ${start}-${end}/${total}` }, bytes.subarray(start, end + 1));
	});
	return { ...server, ranges: seen };
}
