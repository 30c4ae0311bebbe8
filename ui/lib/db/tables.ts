// The table groups that backups, restores, the sync payload and clearing work over.

export const coreTables = ['artists', 'albums', 'tracks', 'playlists', 'playlistTracks', 'lyrics'] as const;
export const userTables = ['likes', 'playbackHistory', 'downloads', 'covers'] as const;
export const internalTables = ['logs', 'selections', 'folders'] as const;
export const restorableTables = [...coreTables, ...userTables, 'folders'] as const;
/** Covers are files on this machine: a backup leaves their records out. */
export const backupTables = restorableTables.filter(
	(table): table is Exclude<(typeof restorableTables)[number], 'covers'> => table !== 'covers'
);
export const syncTables = ['artists', 'albums', 'tracks', 'playlists', 'playlistTracks'] as const;
export const allTables = [...coreTables, ...userTables, ...internalTables, 'recommendations'] as const;

export type TableName = (typeof allTables)[number];
export type BackupTableName = (typeof backupTables)[number];
export type SyncTableName = (typeof syncTables)[number];
