// A fake host on which every command of the page boot works, for the boot's unit tests to break one by one.
import type { FakeCommand } from '$lib/platform/native/fake-host';

export const proxyUrl = 'http://192.168.1.5:41236';

export function bootCommands(overrides: Record<string, FakeCommand> = {}): Record<string, FakeCommand> {
	return {
		'plugin:path|resolve_directory': () => '/data',
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
		'plugin:fs|mkdir': () => null,
		'plugin:secrets|get': () => null,
		'plugin:secrets|delete': () => null,
		'plugin:log|log': () => null,
		allow_folder: () => null,
		start_smb_proxy: () => proxyUrl,
		register_smb_credentials: () => null,
		is_sandboxed: () => false,
		'plugin:deep-link|is_registered': () => true,
		get_launch_args: () => ['/usr/bin/halvix'],
		...overrides
	};
}

/** A command that rejects with a plain text, as native commands do. */
export const failWith = (text: string) => () => {
	throw text;
};
