// The page side of the native folder commands: walking a local folder for audio files, and granting a
// local folder to the file scope.
import { Channel, invoke } from './native';

/** One audio file of a scanned folder. */
export interface ScannedItem {
	id: string;
	title: string;
	path: string;
}

/** One folder that directly holds audio files, with those files. */
export interface ScannedFolder {
	id: string;
	title: string;
	path: string;
	items: ScannedItem[];
}

export interface ScanStats {
	total_folders: number;
	total_files: number;
}

export interface FilesystemScan extends ScanStats {
	folders: ScannedFolder[];
}

/**
 * Walks everything below rootPath; each folder record is handed to onFolder as it arrives. The folder list
 * comes only with a complete walk: a failed walk rejects with the native text and its records are dropped.
 */
export async function scanFilesystem({
	rootPath,
	onFolder
}: {
	rootPath: string;
	onFolder?: (folder: ScannedFolder) => void;
}): Promise<FilesystemScan> {
	const folders: ScannedFolder[] = [];
	const channel = new Channel<ScannedFolder>((folder) => {
		folders.push(folder);
		onFolder?.(folder);
	});
	try {
		const stats = await invoke<ScanStats>('scan_filesystem', { rootPath, onEvent: channel });
		return { folders, ...stats };
	} finally {
		channel.close();
	}
}

/** Resolves once the folder and everything below it are readable through the file scope. */
export async function allowFolder({ path }: { path: string }): Promise<null> {
	return invoke<null>('allow_folder', { path });
}
