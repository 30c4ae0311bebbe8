// Test support: the host's path and file commands over files kept in a map, for the fake host and for the
// byte-carrying commands of the app scheme.
import type { FakeCommand } from './fake-host';
import type { BinaryCommand } from './test-http';

/** The data folder is /data, paths join with "/", and every folder can be made. */
export function memoryTextFiles(files: Map<string, string>): Record<string, FakeCommand> {
	return {
		'plugin:path|resolve_directory': () => '/data',
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
		'plugin:fs|mkdir': () => null,
		'plugin:fs|exists': ({ path }) => files.has(path as string),
		'plugin:fs|read_text_file': ({ path }) => {
			if (!files.has(path as string)) throw `No such file: ${path}`;
			return files.get(path as string);
		},
		'plugin:fs|write_text_file': ({ path, contents }) => {
			files.set(path as string, contents as string);
			return null;
		}
	};
}

/** The whole-file byte commands, for `bridgeNativeHttp`; a missing file fails to read. */
export function memoryBinaryFiles(files: Map<string, Uint8Array>): Record<string, BinaryCommand> {
	return {
		'plugin:fs|write_file': async ({ path }, body) => {
			files.set(path as string, new Uint8Array(await new Response(body).arrayBuffer()));
			return Response.json(null);
		},
		'plugin:fs|read_file': async ({ path }) =>
			files.has(path as string)
				? new Response(files.get(path as string) as BodyInit)
				: Response.json(`failed to read ${path}`, { status: 400 })
	};
}
