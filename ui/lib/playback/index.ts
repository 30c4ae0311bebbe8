// The playback services the shell, the screens and the cards call.
export {
	LOCAL_RENDERER,
	RendererRegistry,
	loadRendererRegistry,
	getSelectedRenderer,
	selectRenderer,
	resetRenderers,
	addRenderer,
	updateRendererAvailability,
	type RendererEntry
} from './renderers.svelte';
export {
	PlayQueue,
	PlayerState,
	savePlayerState,
	isCurrentTrack,
	recordVolume,
	recordRelTime,
	setPlaying,
	isPlaying,
	areControlsDisabled,
	hasNext,
	hasPrevious,
	getCurrentQueueEntry,
	type QueueEntry,
	type PlayerStateRecord,
	type PlayableTrack
} from './player.svelte';
export {
	enqueueSongs,
	playNow,
	togglePlayPause,
	playNext,
	playPrevious,
	seekTo,
	adjustVolume,
	switchRenderer,
	handlePlaylistAdvance,
	type EnqueueOptions,
	type EnqueueResult
} from './controller';
export { getPlayerProgress, getPlayerReading } from './actions';
export { resolveTrackHref } from './href-resolver';
export {
	DownloadQueue,
	enqueueAlbumDownload,
	getDownloadProgress,
	isDownloading,
	resumeDownloads,
	removeOfflineTracks,
	liveDownloadQueue,
	type DownloadQueueItem
} from './downloads.svelte';
export { startRendererPolling, pollSelectedRenderer } from './polling';
export { startRendererLivenessChecks, checkRenderersConnectivity } from './liveness';
