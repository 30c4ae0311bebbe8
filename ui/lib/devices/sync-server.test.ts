// The export server starts once the index is ready, once per page load, and answers its peers' requests.
import 'fake-indexeddb/auto';
import { afterEach, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost, type FakeCommand } from '$lib/platform/native/fake-host';

let host: FakeHost;
const channels = new Map<string, number>();
const written = new Map<string, string>();

function install(overrides: Record<string, FakeCommand> = {}) {
	host = installFakeHost({
		'plugin:path|resolve_directory': () => '/data',
		'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
		'plugin:path|dirname': ({ path }) => (path as string).replace(/\/[^/]*$/, ''),
		'plugin:event|listen': ({ event, handler }) => {
			channels.set(event as string, (handler as { __channel: number }).__channel);
			return channels.size;
		},
		'plugin:fs|write_text_file': ({ path, contents }) => void written.set(path as string, contents as string),
		stop_export_server: () => null,
		start_export_server: () => JSON.stringify({ url: 'http://192.0.2.1:9000', code: '1234' }),
		notify_sync_ready: () => null,
		notify_album_update: () => null,
		...overrides
	});
}

// Fresh modules for each case: the server starts once per page load. The router's module, loaded on the way,
// puts its own console.warn in place, so the console is watched only after loading.
async function load() {
	vi.resetModules();
	const { startSyncServerWhenReady } = await import('./sync-server');
	const { SyncServerState } = await import('$lib/platform/deep-link.svelte');
	for (const level of ['info', 'warn', 'debug'] as const)
		vi.spyOn(console, level).mockImplementation(() => {});
	return { startSyncServerWhenReady, SyncServerState };
}

const emit = (event: string, payload: unknown) => host.send(channels.get(event)!, { event, id: 1, payload });

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
	channels.clear();
	written.clear();
});

it('waits for the index, then starts once and fills the server state', async () => {
	install();
	const { startSyncServerWhenReady, SyncServerState } = await load();
	await startSyncServerWhenReady(false);
	expect(host.calls).toEqual([]);
	await startSyncServerWhenReady(true);
	await startSyncServerWhenReady(true);
	const commands = host.calls.map((c) => c.cmd).filter((c) => c.endsWith('export_server'));
	expect(commands).toEqual(['stop_export_server', 'start_export_server']);
	expect(SyncServerState).toMatchObject({ url: 'http://192.0.2.1:9000', code: '1234', running: true });
	expect(console.info).toHaveBeenCalledWith('SYNC SERVER | Started successfully');
});

it('records a failed start in the server state', async () => {
	install({
		start_export_server: () => {
			throw 'Command start_export_server is not available in this build yet';
		}
	});
	const { startSyncServerWhenReady, SyncServerState } = await load();
	await startSyncServerWhenReady(true);
	expect(SyncServerState.running).toBe(false);
	expect(SyncServerState.error).toBe('Command start_export_server is not available in this build yet');
	expect(console.warn).toHaveBeenCalledWith('SYNC SERVER | Failed to start:', expect.anything());
});

it('answers a peer: the payload is written before the ready notice, an unknown album is not stored', async () => {
	install();
	const { startSyncServerWhenReady } = await load();
	await startSyncServerWhenReady(true);
	emit('sync-data-requested', null);
	await vi.waitFor(() => expect(host.calls.at(-1)?.cmd).toBe('notify_sync_ready'));
	expect(JSON.parse(written.get('/data/exports/sync-database.json')!)).toHaveProperty('albums');

	emit('album-received', { albumId: 'not-here', title: 'x' });
	await vi.waitFor(() =>
		expect(host.calls.at(-1)).toEqual({ cmd: 'notify_album_update', args: { found: false } })
	);
});
