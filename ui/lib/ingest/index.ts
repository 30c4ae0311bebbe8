// Library ingestion as the screens call it: storing album folders, rebuilding and resolving albums, and
// the albums that wait for a source choice.
export { ingestFolder, type IngestResult } from './ingestion';
export { reimportAlbum, resolveAlbumSource } from './rebuild';
export { reconcileMissingSources, type ReconcileResult } from './reconcile';
export {
	countAlbumsByResolutionStatus,
	queryAlbumsWithResolutionStatus,
	ResolutionStatus
} from './resolution';
