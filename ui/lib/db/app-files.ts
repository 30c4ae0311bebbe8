// The folders the page keeps under the application's local-data folder, and the files in them:
// cover images, offline track copies, backups and the peer payload.
import { download } from '$lib/platform/native/download';
import { exists, mkdir, readFile, remove, writeFile } from '$lib/platform/native/fs';
import { openPath } from '$lib/platform/native/opener';
import { appLocalDataDir, join } from '$lib/platform/native/path';
import { assertPlainFileName, trackFileName } from './file-names';

export const DATA_FOLDERS = ['covers', 'tracks', 'exports', 'logs'] as const;
export type DataFolder = (typeof DATA_FOLDERS)[number];

export const SYNC_FILE_NAME = 'sync-database.json';

export async function dataFolderPath(folder: DataFolder, ...names: string[]): Promise<string> {
	return join(await appLocalDataDir(), folder, ...names.map(assertPlainFileName));
}

export async function createDataFolders(): Promise<void> {
	const base = await appLocalDataDir();
	console.debug('App Local Data Path:', base);
	for (const folder of DATA_FOLDERS) await mkdir(await join(base, folder), { recursive: true });
}

export async function openDataFolder(): Promise<void> {
	await openPath(await appLocalDataDir());
}

export interface SyncExportPath {
	fullPath: string;
	folder: string;
}

export async function getSyncExportPath(): Promise<SyncExportPath> {
	const folder = await dataFolderPath('exports');
	return { fullPath: await join(folder, SYNC_FILE_NAME), folder };
}

export async function writeCoverFile({
	filename,
	data
}: {
	filename: string;
	data: Uint8Array | ArrayBuffer;
}): Promise<{ filePath: string }> {
	await writeFile(await dataFolderPath('covers', filename), data);
	return { filePath: `covers/${filename}` };
}

const coverTypes: Record<string, string> = {
	jpg: 'image/jpeg',
	jpeg: 'image/jpeg',
	png: 'image/png',
	webp: 'image/webp',
	gif: 'image/gif'
};

export function coverMimeType(filename: string): string {
	const dot = filename.lastIndexOf('.');
	const extension = dot < 0 ? '' : filename.slice(dot + 1).toLowerCase();
	return coverTypes[extension] ?? 'image/jpeg';
}

export async function coverObjectUrl(filename: string): Promise<string> {
	const bytes = await readFile(await dataFolderPath('covers', filename));
	return URL.createObjectURL(new Blob([bytes as BlobPart], { type: coverMimeType(filename) }));
}

/** `filename` is the track's `trackFileName`. */
export async function downloadTrackFile({
	url,
	filename
}: {
	url: string;
	filename: string;
}): Promise<string> {
	const path = await dataFolderPath('tracks', filename);
	await download(url, path);
	return path;
}

const trackFilePath = (trackId: string) => dataFolderPath('tracks', trackFileName(trackId));

export async function trackFileExists(trackId: string): Promise<boolean> {
	return exists(await trackFilePath(trackId));
}

export async function trackFileUrl(trackId: string): Promise<string> {
	return `file://${await trackFilePath(trackId)}`;
}

export async function removeTrackFile(trackId: string): Promise<void> {
	await remove(await trackFilePath(trackId));
}
