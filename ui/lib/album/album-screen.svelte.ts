// The album screen's own state and the maintenance handlers that replace it: the shown album and tracks,
// the syncing and cover-download flags, and the cover refresh key. A failing handler leaves the album and
// tracks as they were and reports through the error list.
import { downloadAlbumCover } from '$lib/covers';
import { getAlbum } from '$lib/db/albums';
import { deleteCover } from '$lib/db/covers';
import type { AlbumRecord, TrackRecord } from '$lib/db/records';
import { listAlbumTracks } from '$lib/db/tracks';
import { reimportAlbum, resolveAlbumSource, type IngestResult } from '$lib/ingest';
import { enqueueEnrichJob } from '$lib/ingest/library-sync';
import { runWithErrorReporting } from '$lib/platform/error-reporting';

export interface SourceChoice {
	sourceId: string;
	libraryId: string;
}

export class AlbumScreen {
	// Replaced whole, never edited in place: raw keeps them plain records that the database can store.
	album: AlbumRecord = $state.raw()!;
	tracks: TrackRecord[] = $state.raw([]);
	syncing = $state(false);
	moreOpen = $state(false);
	downloadingCover = $state(false);
	coverRefreshKey = $state(0);

	constructor(album: AlbumRecord, tracks: TrackRecord[]) {
		this.album = album;
		this.tracks = tracks;
	}

	/** A fresh fetch: the stored cover goes first, so a failure leaves the album without one. */
	downloadCover = () =>
		runWithErrorReporting(
			async () => {
				await deleteCover(this.album.albumId);
				this.album = await downloadAlbumCover(this.album);
				this.coverRefreshKey += 1;
			},
			{
				context: 'ALBUM COVER DOWNLOAD',
				onStart: () => (this.downloadingCover = true),
				onFinally: () => (this.downloadingCover = false)
			}
		);

	/** As a library's re-ingest does, the re-read is followed by the album's enrichment, shown once applied. */
	resync = () =>
		this.rebuild('ALBUM RESYNC FROM SOURCE', async () => {
			const { albumId } = this.album;
			console.info('ALBUM PAGE | Resync from source...', { albumId });
			const result = await reimportAlbum({ albumId });
			const { libraryId } = result.album;
			void enqueueEnrichJob({ libraryId, albumId: result.album.albumId }).finished.then((job) => {
				if (job.status === 'done' && job.enrichTotal) return this.refresh();
			});
			return result;
		});

	resolve = ({ sourceId, libraryId }: SourceChoice) =>
		this.rebuild('ALBUM RESOLVE', () => {
			const { albumId } = this.album;
			console.info('ALBUM PAGE | Resolving from source...', { albumId, sourceId, libraryId });
			return resolveAlbumSource({ albumId, sourceId, libraryId });
		});

	/** After a MusicBrainz release was applied: the stored album and tracks, read again. */
	refresh = () =>
		runWithErrorReporting(
			async () => {
				const { albumId } = this.album;
				const [album, tracks] = await Promise.all([getAlbum(albumId), listAlbumTracks({ albumId })]);
				if (!album) throw new Error(`Album not found: ${albumId}`);
				this.show(album, tracks);
			},
			{ context: 'POST RECONCILE REFRESH' }
		);

	private rebuild(context: string, read: () => Promise<IngestResult>) {
		return runWithErrorReporting(
			async () => {
				const { album, tracks } = await read();
				// The album that took over the folder keeps its own tracks: show those, never the former ones.
				this.show(album, tracks ?? (await listAlbumTracks({ albumId: album.albumId })));
			},
			{
				context,
				onStart: () => (this.syncing = true),
				onFinally: () => (this.syncing = false)
			}
		);
	}

	private show(album: AlbumRecord, tracks: TrackRecord[]) {
		this.album = album;
		this.tracks = tracks;
	}
}
