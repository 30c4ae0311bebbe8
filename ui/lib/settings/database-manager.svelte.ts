// The work behind the database management screen: the backup folder and its summary, the backup, both
// restores (through the one guarded restore) and the reset of the whole installation, with their statuses.
import { tick } from 'svelte';
import {
	BACKUP_FILE_NAME,
	backupDatabase,
	backupExists,
	readBackupSummary,
	restoreBackup,
	restoreBackupFile,
	type BackupSummary
} from '$lib/db/backup';
import { clearLibraries } from '$lib/db/library-registry.svelte';
import { StoragePaths } from '$lib/db/storage-paths.svelte';
import { clearAllTables } from '$lib/db/whole';
import { AnalyticsClient } from '$lib/platform/analytics';
import { createErrorList } from '$lib/platform/error-list.svelte';
import { runWithErrorReporting } from '$lib/platform/error-reporting';
import { allowFolder } from '$lib/platform/fs-scan';
import { stopJobs } from '$lib/platform/jobs.svelte';
import { errorMessage } from '$lib/platform/native';
import { ask, message, open } from '$lib/platform/native/dialog';
import { join } from '$lib/platform/native/path';
import { clearStorage } from '$lib/platform/storage';

export type BackupStatus = 'Idle' | 'Backing up...' | 'Restoring...' | 'Success';
export type ResetStatus = 'Idle' | 'Resetting...' | 'Success';

export const restoreQuestion = 'All changes since last backup will be lost forever. Do you want to proceed?';
export const resetQuestion = 'Are you sure you want to reset the database?\nThis action cannot be undone.';
export const resetDone = 'Database exported and reset successfully.';
export const backupFileFilter = { name: 'JSON Database', extensions: ['json'] };

export class DatabaseManager {
	status: BackupStatus = $state('Idle');
	summary: BackupSummary | undefined = $state();
	resetStatus: ResetStatus = $state('Idle');
	readonly resetErrors = createErrorList();
	/** The file a reset exports to; "..." until its path is known. */
	exportDestination = $state('...');
	readonly busy = $derived(this.status === 'Backing up...' || this.status === 'Restoring...');

	/** The folder whose summary and destination are shown; answers for an earlier folder are dropped. */
	#shownFolder: string | undefined;

	constructor(private readonly reload: () => void = () => location.reload()) {}

	/** Called when the screen opens and whenever the backup folder changes. */
	async showFolder(folderPath: string | undefined): Promise<void> {
		this.#shownFolder = folderPath;
		this.exportDestination = '...';
		const destination = folderPath ? await join(folderPath, BACKUP_FILE_NAME) : '...';
		if (this.#shownFolder === folderPath) this.exportDestination = destination;
		await this.loadSummary(folderPath);
	}

	async loadSummary(folderPath: string | undefined): Promise<void> {
		const stillShown = () => this.#shownFolder === folderPath;
		if (!folderPath) {
			this.summary = undefined;
			return;
		}
		// A summary that could not be read is not left over from another folder.
		const summary = await runWithErrorReporting(async () =>
			(await backupExists({ folderPath })) ? readBackupSummary({ folderPath }) : undefined
		);
		if (stillShown()) this.summary = summary;
	}

	/** A cancelled picker or a folder that cannot be granted leaves the backup folder as it was. */
	async chooseFolder(): Promise<void> {
		if (this.busy) return;
		try {
			const path = await open({ directory: true, multiple: false });
			if (typeof path !== 'string') return;
			await allowFolder({ path });
			StoragePaths.setBackupFolderPath(path);
		} catch (error) {
			console.warn('BACKUP FOLDER | Not changed |', { error: errorMessage(error) });
		}
	}

	backup(): Promise<void> {
		const folderPath = StoragePaths.backupFolderPath;
		if (this.busy || !folderPath) return Promise.resolve();
		return this.#run(undefined, async () => {
			await this.#working('Backing up...');
			await backupDatabase({ folderPath });
			this.status = 'Success';
			await this.loadSummary(folderPath);
		});
	}

	restoreFromFolder(): Promise<void> {
		const folderPath = StoragePaths.backupFolderPath;
		if (this.busy || !folderPath) return Promise.resolve();
		return this.#run('Restore from Backup', async () => {
			if (!(await ask(restoreQuestion, { kind: 'warning' }))) return;
			await this.#restoring(() => restoreBackup(folderPath));
		});
	}

	restoreFromFile(): Promise<void> {
		if (this.busy) return Promise.resolve();
		return this.#run('Restore from File', async () => {
			const path = await open({ directory: false, multiple: false, filters: [backupFileFilter] });
			if (typeof path !== 'string') return;
			if (!(await ask(restoreQuestion, { kind: 'warning' }))) return;
			// The guarded restore refuses a file that is no backup before any table is touched.
			await this.#restoring(() => restoreBackupFile(path));
		});
	}

	async reset(): Promise<void> {
		if (this.resetStatus === 'Resetting...') return;
		await runWithErrorReporting(
			async () => {
				const answer = await ask(resetQuestion, { kind: 'warning' });
				console.info('RESET DATABASE | Confirm |', { answer });
				if (!answer) return;
				this.resetStatus = 'Resetting...';
				this.resetErrors.clear();
				// Exported first: when the export fails nothing has been removed.
				await backupDatabase({ folderPath: StoragePaths.backupFolderPath ?? '' });
				// A job still running would store what it reads into the emptied database.
				await stopJobs();
				await clearAllTables();
				await clearLibraries();
				clearStorage();
				void AnalyticsClient.captureEvent('database_reset');
				this.resetStatus = 'Success';
				// Nothing of this page's state holds any more: it boots afresh even if the message fails.
				try {
					await message(resetDone, { kind: 'info' });
				} finally {
					this.reload();
				}
			},
			{
				errorQueue: this.resetErrors,
				onFinally: () => {
					if (this.resetStatus !== 'Success') this.resetStatus = 'Idle';
				}
			}
		);
	}

	async #working(status: BackupStatus): Promise<void> {
		this.status = status;
		// The screen shows the status before the work holds the page.
		await tick();
	}

	async #restoring(restore: () => Promise<void>): Promise<void> {
		await this.#working('Restoring...');
		await restore();
		this.status = 'Success';
		void AnalyticsClient.captureEvent('database_restore');
	}

	async #run(context: string | undefined, action: () => Promise<void>): Promise<void> {
		await runWithErrorReporting(action, {
			context,
			onFinally: () => {
				if (this.status !== 'Success') this.status = 'Idle';
			}
		});
	}
}
