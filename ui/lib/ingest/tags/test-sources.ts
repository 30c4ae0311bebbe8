// Test support for tag reading: the fixture files, the native file service's range read over the real
// disk, and a loopback server that answers byte ranges the way the SMB proxy does.
import { execFileSync } from 'node:child_process';
import { open, readFile, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AUDIO_MIME_TYPES, fileExtension } from './file-types';
import { serveLoopback, type BinaryCommand, type LoopbackServer } from '$lib/platform/native/test-http';

/** Makes the fixture set once per machine and answers its folder. */
export function tagFixtures(): string {
	const folder = join(tmpdir(), 'halvix-tag-fixtures');
	execFileSync('bash', [join(process.cwd(), 'tests/fixtures/tags/make-fixtures.sh'), folder]);
	return folder;
}

/** "plugin:fs|read_file_range" as the native file service answers it: the length, the range, the tail. */
export const nativeFileRange: BinaryCommand = async ({ path, offset, length, tail = 0 }) => {
	const file = await open(path as string);
	try {
		const { size } = await file.stat();
		const count = Math.max(0, Math.min(length as number, size - (offset as number)));
		const tailCount = Math.min(tail as number, size);
		const answer = new Uint8Array(8 + count + tailCount);
		new DataView(answer.buffer).setBigUint64(0, BigInt(size), true);
		await file.read(answer, 8, count, offset as number);
		await file.read(answer, 8 + count, tailCount, size - tailCount);
		return new Response(answer, { headers: { 'content-type': 'application/octet-stream' } });
	} finally {
		await file.close();
	}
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
	/** Every request answered with this status and no file. */
	status?: number;
}

/** Serves the files of a folder, honouring "bytes=a-b" ranges, typed by their extension. */
export async function serveRanges(
	folder: string,
	{ ranges = true, unknownTotal = false, status }: RangeServerOptions = {}
): Promise<RangeServer> {
	const seen: (string | undefined)[] = [];
	const server = await serveLoopback(async (request, response) => {
		const range = request.headers.range;
		seen.push(range);
		if (status) return void response.writeHead(status).end('failed');
		const path = join(folder, decodeURIComponent(new URL(request.url!, 'http://x').pathname));
		const size = await stat(path).then(
			(s) => s.size,
			() => -1
		);
		if (size < 0) return void response.writeHead(404).end('File not found');
		const bytes = await readFile(path);
		const match = ranges ? /^bytes=(\d+)-(\d+)$/.exec(range ?? '') : null;
		const type = AUDIO_MIME_TYPES[fileExtension(path)] ?? 'application/octet-stream';
		if (!match) return void response.writeHead(200, { 'content-type': type }).end(bytes);
		const start = Number(match[1]);
		const end = Math.min(Number(match[2]), size - 1);
		response
			.writeHead(206, {
				'content-type': type,
				'content-range': `bytes ${start}-${end}/${unknownTotal ? '*' : size}`
			})
			.end(bytes.subarray(start, end + 1));
	});
	return { ...server, ranges: seen };
}
