// Serving this library to other devices: once the search index is ready, the export server starts and the
// page answers its requests for the library payload and for updates to single albums.
import { getAlbum, putAlbum } from '$lib/db/albums';
import { prepareSyncPayload } from '$lib/db/backup';
import type { AlbumRecord } from '$lib/db/records';
import { StoragePaths } from '$lib/db/storage-paths.svelte';
import { SyncServerState } from '$lib/platform/deep-link.svelte';
import { invoke } from '$lib/platform/native';
import { listen } from '$lib/platform/native/event';
import { writeTextFile } from '$lib/platform/native/fs';
import { toError } from '$lib/utils/values';

let started = false;

async function writeSyncPayload(fullPath: string): Promise<void> {
	await writeTextFile(fullPath, JSON.stringify(await prepareSyncPayload()));
	await invoke('notify_sync_ready');
}

async function receiveAlbum(album: AlbumRecord): Promise<void> {
	const found = Boolean(album?.albumId && (await getAlbum(album.albumId)));
	if (found) await putAlbum(album);
	await invoke('notify_album_update', { found });
}

function reportFailure(what: string) {
	return (error: unknown) => console.warn(`SYNC SERVER | ${what}`, toError(error));
}

export async function startSyncServerWhenReady(ready: boolean): Promise<void> {
	if (!ready || started) return;
	started = true;
	console.info('SYNC SERVER | Search ready, starting server...');
	try {
		await listen<unknown>('sync-data-requested', () => {
			const path = StoragePaths.syncExportPath?.fullPath;
			if (path) writeSyncPayload(path).catch(reportFailure('Payload failed:'));
		});
		await listen<AlbumRecord>('album-received', ({ payload }) => {
			receiveAlbum(payload).catch(reportFailure('Album update failed:'));
		});
		await StoragePaths.initSyncExportPath();
		const exportPath = StoragePaths.syncExportPath!;
		await invoke('stop_export_server');
		const answer = await invoke<string>('start_export_server', { fullPath: exportPath.fullPath });
		const { url, code } = JSON.parse(answer) as { url: string; code: string };
		Object.assign(SyncServerState, { url, code, exportedFolder: exportPath.folder, running: true });
		SyncServerState.error = undefined;
		console.info('SYNC SERVER | Started successfully');
	} catch (error) {
		console.warn('SYNC SERVER | Failed to start:', error);
		SyncServerState.running = false;
		SyncServerState.error = toError(error).message;
	}
}
