// Serving this library to other devices: once the search index is ready, the export server starts and the
// page answers its requests for the library payload and for updates to single albums. The native server
// never reads the database, so every answer to a peer comes from the two handlers here.
import { getAlbum, putAlbum } from '$lib/db/albums';
import { prepareSyncPayload } from '$lib/db/backup';
import type { AlbumRecord } from '$lib/db/records';
import { StoragePaths } from '$lib/db/storage-paths.svelte';
import { SyncServerState } from '$lib/platform/deep-link.svelte';
import { withErrorReporting } from '$lib/platform/error-reporting';
import { invoke } from '$lib/platform/native';
import { listen } from '$lib/platform/native/event';
import { writeTextFile } from '$lib/platform/native/fs';

/** Set when the start sequence is first launched; never cleared while the page lives. */
let started = false;

function exportFilePath(): string {
	const path = StoragePaths.syncExportPath?.fullPath;
	if (!path) throw new Error('The export file path is not known yet');
	return path;
}

async function writeExportFile(): Promise<void> {
	const payload = await prepareSyncPayload();
	await writeTextFile(exportFilePath(), JSON.stringify(payload));
}

async function startExportServer(): Promise<void> {
	const answer = await invoke<string>('start_export_server', { fullPath: exportFilePath() });
	const { url, code } = JSON.parse(answer) as { url: string; code: string };
	Object.assign(SyncServerState, { url, code, running: true });
}

export async function startSyncServer(): Promise<void> {
	try {
		await invoke('stop_export_server');
		await startExportServer();
		console.info('SYNC SERVER | Started successfully');
	} catch (error) {
		console.warn('SYNC SERVER | Failed to start:', error);
		SyncServerState.running = false;
	}
}

/** A failure leaves the request unanswered: the peer's request then times out. */
export async function handleSyncDataRequested(): Promise<void> {
	await writeExportFile();
	await invoke('notify_sync_ready');
}

/**
 * A phone's record replaces the stored album whole, with one exception: its track count never drops below
 * the stored one, since a phone edits an album's tags, not which tracks this desktop holds.
 */
export async function handleAlbumReceived(album: AlbumRecord): Promise<void> {
	const stored = await getAlbum(album.albumId);
	if (!stored) {
		await invoke('notify_album_update', { found: false });
		return;
	}
	const keepsTracks = typeof album.tracks === 'number' && album.tracks >= (stored.tracks ?? 0);
	await putAlbum(keepsTracks ? album : { ...album, tracks: stored.tracks });
	await invoke('notify_album_update', { found: true });
}

function quietly<A extends unknown[]>(handler: (...args: A) => Promise<void>) {
	return (...args: A) => void handler(...args).catch(() => {});
}

/** Run on every change of the search state; the start happens once, as soon as the index is ready. */
export function startSyncServerWhenReady(isDesktop: boolean, searchReady: boolean): void {
	if (!isDesktop || !searchReady || started) return;
	console.info('SYNC SERVER | Search ready, starting server...');
	started = true;
	const unheard = (error: unknown) => console.warn('SYNC SERVER | Listener failed:', error);
	listen('sync-data-requested', quietly(handleSyncDataRequested)).catch(unheard);
	listen<AlbumRecord>(
		'album-received',
		quietly(({ payload }) => handleAlbumReceived(payload))
	).catch(unheard);
	StoragePaths.initSyncExportPath().then(startSyncServer, (error) =>
		console.warn('SYNC SERVER | Failed to start:', error)
	);
}

/** The Restart action of the synced-devices screen; a failure leaves the server state as it was. */
export function restartSyncServer(hooks: { onStart?: () => unknown; onFinally?: () => unknown } = {}) {
	return withErrorReporting(async () => {
		if (SyncServerState.running) await invoke('stop_export_server');
		await writeExportFile();
		await startExportServer();
	}, hooks)();
}
