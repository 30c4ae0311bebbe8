// Library sources as the jobs and screens use them: creating libraries, source ids, and listing each
// type's album folders and a folder's tracks.
export * from './source-id';
export * from './library-creation';
export * from './folder-entries';
export * from './filesystem-source';
export * from './smb-source';
export * from './dlna-source';
export * from './folder-track-lister';
