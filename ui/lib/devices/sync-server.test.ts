// The export server starts once the index is ready, once per page load, answers its peers' requests, and
// restarts on demand.
import 'fake-indexeddb/auto';
import { afterEach, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost, type FakeCommand } from '$lib/platform/native/fake-host';
// Compiled here, while the file is collected, so that a case only evaluates the graph afresh: compiling
// it (the router and the database among it) inside the first case took that case past its time limit.
import './sync-server';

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
	const server = await import('./sync-server');
	const { SyncServerState } = await import('$lib/platform/deep-link.svelte');
	const { errorList } = await import('$lib/platform/error-list.svelte');
	const { StoragePaths } = await import('$lib/db/storage-paths.svelte');
	for (const level of ['info', 'warn', 'debug'] as const)
		vi.spyOn(console, level).mockImplementation(() => {});
	return { ...server, SyncServerState, errorList, StoragePaths };
}

const emit = (event: string, payload: unknown) => host.send(channels.get(event)!, { event, id: 1, payload });
const serverCommands = () => host.calls.map((c) => c.cmd).filter((c) => c.endsWith('export_server'));

afterEach(async () => {
	host.uninstall();
	vi.restoreAllMocks();
	channels.clear();
	written.clear();
	await clearAllTables();
});

it('starts once, on the desktop, when the index is ready, and fills the server state', async () => {
	install();
	const { startSyncServerWhenReady, SyncServerState } = await load();
	startSyncServerWhenReady(true, false);
	startSyncServerWhenReady(false, true);
	expect(host.calls).toEqual([]);
	startSyncServerWhenReady(true, true);
	startSyncServerWhenReady(true, true);
	await vi.waitFor(() => expect(SyncServerState.running).toBe(true));
	expect(serverCommands()).toEqual(['stop_export_server', 'start_export_server']);
	expect(host.calls.find((c) => c.cmd === 'start_export_server')?.args).toEqual({
		fullPath: '/data/exports/sync-database.json'
	});
	expect(SyncServerState).toMatchObject({ url: 'http://192.0.2.1:9000', code: '1234' });
	expect(console.info).toHaveBeenCalledWith('SYNC SERVER | Search ready, starting server...');
	expect(console.info).toHaveBeenCalledWith('SYNC SERVER | Started successfully');
	// The start at page load leaves the export file to the first request.
	expect(written.size).toBe(0);
});

it('records a failed start as a stopped server', async () => {
	install({
		start_export_server: () => {
			throw 'Address already in use (os error 98)';
		}
	});
	const { startSyncServerWhenReady, SyncServerState } = await load();
	SyncServerState.running = true;
	startSyncServerWhenReady(true, true);
	await vi.waitFor(() => expect(SyncServerState.running).toBe(false));
	expect(console.warn).toHaveBeenCalledWith(
		'SYNC SERVER | Failed to start:',
		'Address already in use (os error 98)'
	);
});

it('answers a peer: a fresh payload is written before the ready notice', async () => {
	install();
	const { startSyncServerWhenReady } = await load();
	startSyncServerWhenReady(true, true);
	await vi.waitFor(() => expect(channels.size).toBe(2));
	await db.albums.put(album('first', { libraryId: 'lib-n', libraryIds: ['lib-n'] }));
	emit('sync-data-requested', null);
	await vi.waitFor(() => expect(host.calls.at(-1)?.cmd).toBe('notify_sync_ready'));
	const payload = JSON.parse(written.get('/data/exports/sync-database.json')!);
	expect(payload.albums.map((a: { albumId: string }) => a.albumId)).toEqual(['first']);

	await db.albums.put(album('second', { libraryId: 'lib-n', libraryIds: ['lib-n'] }));
	emit('sync-data-requested', null);
	await vi.waitFor(() => expect(host.calls.filter((c) => c.cmd === 'notify_sync_ready')).toHaveLength(2));
	expect(JSON.parse(written.get('/data/exports/sync-database.json')!).total_albums).toBe(2);
});

it('stores a known album as received, except that its track count never drops', async () => {
	install();
	const { handleAlbumReceived } = await load();
	await db.albums.put(album('known', { tracks: 9, genre: 'Jazz' }));
	const cases: [string, Record<string, unknown>, boolean, number | undefined][] = [
		['an unknown album', { albumId: 'elsewhere' }, false, undefined],
		['an edit with the same count', { tracks: 9, title: 'Renamed' }, true, 9],
		['an edit with more tracks', { tracks: 11, title: 'Longer' }, true, 11],
		['an edit with fewer tracks', { tracks: 3, title: 'Shorter' }, true, 11],
		['an edit without a count', { tracks: undefined, title: 'Uncounted' }, true, 11]
	];
	for (const [what, change, found, tracks] of cases) {
		const sent = { ...album('known'), ...change };
		await handleAlbumReceived(sent);
		expect(host.calls.at(-1), what).toEqual({ cmd: 'notify_album_update', args: { found } });
		if (!found) continue;
		const stored = await db.albums.get('known');
		expect(stored, what).toEqual({ ...sent, tracks });
	}
	// Replaced whole: fields the phone left out are gone.
	expect((await db.albums.get('known'))?.genre).toBeUndefined();
	expect(await db.albums.get('elsewhere')).toBeUndefined();
});

it('restarts: no stop while stopped, a fresh export file before the start, a failure reported', async () => {
	let refuse = false;
	install({
		start_export_server: () => {
			if (refuse) throw 'Address already in use (os error 98)';
			return JSON.stringify({ url: 'http://192.0.2.1:9000', code: '0042' });
		}
	});
	const { restartSyncServer, SyncServerState, errorList, StoragePaths } = await load();
	await StoragePaths.initSyncExportPath();
	const seen: string[] = [];
	await restartSyncServer({ onStart: () => seen.push('start'), onFinally: () => seen.push('end') });
	expect(seen).toEqual(['start', 'end']);
	expect(serverCommands()).toEqual(['start_export_server']);
	expect(written.has('/data/exports/sync-database.json')).toBe(true);
	expect(SyncServerState).toMatchObject({ running: true, code: '0042' });

	refuse = true;
	await restartSyncServer();
	expect(serverCommands()).toEqual(['start_export_server', 'stop_export_server', 'start_export_server']);
	expect(SyncServerState).toMatchObject({ running: true, code: '0042' });
	expect(errorList.list.at(-1)?.message).toBe('UNNAMED OPERATION | Address already in use (os error 98)');
});
