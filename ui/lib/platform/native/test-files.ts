// Test support: the host's path and text-file commands over files kept in a map, for the fake host.
import type { FakeCommand } from './fake-host';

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
