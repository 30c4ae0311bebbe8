// Launch arguments: the demo library for "--demo", only a log line for "--reset", and no failure escapes.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { countAllRecords } from '$lib/db/albums';
import { db } from '$lib/db/database';
import { clearLibraries, hasLibrary } from '$lib/db/library-registry.svelte';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { bootCommands, failWith } from './fake-boot-host';
import { handleLaunchArgs } from './launch-args';

let host: FakeHost | undefined;
let logged: MockInstance<(...args: unknown[]) => void>;
let failed: MockInstance<(...args: unknown[]) => void>;

function launch(args: string[]) {
	host = installFakeHost(bootCommands({ get_launch_args: () => args }));
}

beforeEach(async () => {
	host = installFakeHost(bootCommands());
	await clearLibraries();
	host.uninstall();
	localStorage.clear();
	await clearAllTables();
	vi.spyOn(console, 'info').mockImplementation(() => {});
	logged = vi.spyOn(console, 'log').mockImplementation(() => {});
	failed = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	host?.uninstall();
	vi.restoreAllMocks();
});

const empty = { artists: 0, albums: 0, tracks: 0 };

describe('handleLaunchArgs', () => {
	it.each([
		[['/usr/bin/halvix'], undefined],
		[['/usr/bin/halvix', '--reset'], [undefined]],
		[['/usr/bin/halvix', '--reset', '/tmp/backup.json'], ['/tmp/backup.json']]
	])('with %j only logs a reset and changes nothing', async (args, resetLog) => {
		launch(args);
		await handleLaunchArgs();
		const resets = logged.mock.calls.filter((call) => call[0] === 'Reset triggered with file:');
		expect(resets).toEqual(resetLog ? [['Reset triggered with file:', ...resetLog]] : []);
		// toEqual takes a missing argument for an undefined one: the undefined must be passed.
		expect(resets.map((call) => call.length)).toEqual(resetLog ? [2] : []);
		expect(await countAllRecords()).toEqual(empty);
		expect(localStorage.length).toBe(0);
		expect(failed).not.toHaveBeenCalled();
	});

	it('seeds the demo library for "--demo", whatever its place', async () => {
		launch(['/usr/bin/halvix', '--reset', '--demo']);
		await handleLaunchArgs();
		expect(hasLibrary('demo-library')).toBe(true);
		expect((await countAllRecords()).artists).toBe(20);
		expect(logged).toHaveBeenCalledWith('Reset triggered with file:', '--demo');
	});

	it.each([
		[
			'the command failing',
			() => (host = installFakeHost(bootCommands({ get_launch_args: failWith('No arguments') }))),
			'No arguments'
		],
		[
			'the seeding failing',
			() => {
				launch(['/usr/bin/halvix', '--demo']);
				vi.spyOn(db.artists, 'count').mockRejectedValue(new Error('Database gone'));
			},
			'Database gone'
		]
	])('logs %s and resolves', async (_name, arrange, reason) => {
		arrange();
		await expect(handleLaunchArgs()).resolves.toBeUndefined();
		expect(failed).toHaveBeenCalledTimes(1);
		const [text, error] = failed.mock.calls[0];
		expect(text).toBe('Failed to get launch args');
		expect(error instanceof Error ? error.message : error).toBe(reason);
	});
});
