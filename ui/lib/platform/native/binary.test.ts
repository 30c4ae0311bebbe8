// Byte-carrying commands over the app scheme: the request sent, both answer types and a failed status.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invokeBinary } from './binary';

function answer(status: number, body: BodyInit, type: string) {
	const fetch = vi.fn(async (_url: string, _init?: RequestInit) => {
		return new Response(body, { status, headers: { 'content-type': type } });
	});
	vi.stubGlobal('fetch', fetch);
	return fetch;
}

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('invokeBinary', () => {
	it('posts the body to the command address with its arguments in the query', async () => {
		const fetch = answer(200, new Uint8Array([1]), 'application/octet-stream');
		const body = new Uint8Array([9, 8, 7]);
		await invokeBinary('plugin:fs|write_file', { path: '/tmp/a b&c' }, body);
		expect(fetch).toHaveBeenCalledWith(
			'/__ipc/plugin%3Afs%7Cwrite_file?args=%7B%22path%22%3A%22%2Ftmp%2Fa%20b%26c%22%7D',
			{ method: 'POST', body }
		);
	});

	it('resolves an octet-stream answer with its bytes', async () => {
		answer(200, new Uint8Array([0, 255, 10, 13]), 'application/octet-stream');
		const bytes = await invokeBinary('plugin:fs|read_file', { path: '/a' });
		expect(bytes).toBeInstanceOf(Uint8Array);
		expect(Array.from(bytes)).toEqual([0, 255, 10, 13]);
	});

	it('resolves a JSON answer with its value', async () => {
		answer(200, JSON.stringify({ status: 200, size: 3 }), 'application/json; charset=utf-8');
		await expect(invokeBinary('plugin:http|fetch', {}, new ArrayBuffer(3))).resolves.toEqual({
			status: 200,
			size: 3
		});
	});

	it.each([
		['a plain string', 403, 'Path not allowed'],
		['an AppError record', 500, { message: 'Read failed', source: 'fs', context: '/a' }]
	])('rejects a failed status with %s', async (_, status, error) => {
		answer(status, JSON.stringify(error), 'application/json');
		await expect(invokeBinary('plugin:fs|read_file', { path: '/a' })).rejects.toStrictEqual(error);
	});
});
