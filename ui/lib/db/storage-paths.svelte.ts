// Where backups go and where the peer payload is written: a folder the user chose, else the exports folder.
import { dataFolderPath, getSyncExportPath, type SyncExportPath } from './app-files';

const BACKUP_FOLDER_KEY = 'backup_folder_path';

class Paths {
	/** Stored as plain text, not JSON. */
	customBackupFolderPath = $state<string | undefined>(localStorage.getItem(BACKUP_FOLDER_KEY) ?? undefined);
	defaultBackupFolderPath = $state<string | undefined>();
	syncExportPath = $state<SyncExportPath | undefined>();

	get backupFolderPath(): string | undefined {
		return this.customBackupFolderPath ?? this.defaultBackupFolderPath;
	}

	async init(): Promise<void> {
		await this.initSyncExportPath();
		this.defaultBackupFolderPath = await dataFolderPath('exports');
	}

	async initSyncExportPath(): Promise<void> {
		this.syncExportPath = await getSyncExportPath();
	}

	setBackupFolderPath(path: string | null): void {
		if (path === null) localStorage.removeItem(BACKUP_FOLDER_KEY);
		else localStorage.setItem(BACKUP_FOLDER_KEY, path);
		this.customBackupFolderPath = path ?? undefined;
	}
}

export const StoragePaths = new Paths();
