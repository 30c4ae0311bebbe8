// Commands whose request or answer is raw bytes, carried by the app scheme so bytes never pass through JSON.
import { errorMessage } from './errors';
import { ValueWithBytes, type InvokeArgs } from './invoke';

async function readError(response: Response): Promise<unknown> {
	const text = await response.text();
	try {
		return JSON.parse(text);
	} catch {
		return text || `Command failed with status ${response.status}`;
	}
}

async function post(cmd: string, args: InvokeArgs, body?: Uint8Array | ArrayBuffer): Promise<Response> {
	const url = '/__ipc/' + encodeURIComponent(cmd) + '?args=' + encodeURIComponent(JSON.stringify(args));
	let response: Response;
	try {
		response = await fetch(url, { method: 'POST', body: body as BodyInit | undefined });
	} catch (e) {
		throw errorMessage(e);
	}
	if (response.status !== 200) throw await readError(response);
	return response;
}

// The length of the value's JSON text (four bytes, little-endian), the text, then the bytes.
export const VALUE_WITH_BYTES = 'application/x-halvix-value-and-bytes';
const decoder = new TextDecoder();

function valueWithBytes<T>(answer: ArrayBuffer): ValueWithBytes<T> {
	const length = new DataView(answer).getUint32(0, true);
	const value = JSON.parse(decoder.decode(new Uint8Array(answer, 4, length)));
	return new ValueWithBytes<T>(value, new Uint8Array(answer, 4 + length));
}

/**
 * Runs a native command with an optional byte body. Resolves with the answer's bytes (a Uint8Array),
 * when the command answers JSON with the parsed value, and when it answers both with a ValueWithBytes;
 * rejects with the command's error.
 */
export async function invokeBinary<T = Uint8Array>(
	cmd: string,
	args: InvokeArgs = {},
	body?: Uint8Array | ArrayBuffer
): Promise<T> {
	const response = await post(cmd, args, body);
	const type = response.headers.get('content-type') ?? '';
	if (type.startsWith('application/json')) return (await response.json()) as T;
	if (type.startsWith(VALUE_WITH_BYTES)) return valueWithBytes(await response.arrayBuffer()) as T;
	return new Uint8Array(await response.arrayBuffer()) as T;
}

/**
 * Runs a native command that answers raw bytes, and hands them over piece by piece as the engine
 * delivers them: cheaper for large answers than waiting for one buffer of the whole.
 */
export async function invokeBinaryStream(
	cmd: string,
	args: InvokeArgs = {}
): Promise<ReadableStream<Uint8Array>> {
	const response = await post(cmd, args);
	return response.body ?? new Response(new Uint8Array()).body!;
}
