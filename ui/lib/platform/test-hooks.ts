// Hands end-to-end tests a few page modules, only when the host runs under automation (the host
// refuses the probe in a normal start, so no hook exists there).
import { goto } from '$app/navigation';
import { invoke, invokeBinary } from '$lib/platform/native';
import { HttpClient } from '$lib/platform/http';
import { fetch as nativeFetch } from '$lib/platform/native/http';
import { getLocale, setLocale, texts } from '$lib/i18n/index.svelte';
import { ThemeStore } from '$lib/platform/theme.svelte';
import { db } from '$lib/db/database';
import * as LibraryRegistry from '$lib/db/library-registry.svelte';
import { countAllRecords, writeAlbum, writeAlbums } from '$lib/db/albums';
import { listAlbumTracks } from '$lib/db/tracks';
import { mount, unmount } from 'svelte';
import { downloadAlbumCover } from '$lib/covers';
import AlbumCover from '$lib/components/AlbumCover.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { errorList } from '$lib/platform/error-list.svelte';
import { FuzzySearch } from '$lib/search/fuzzy-search';
import { rebuildSearchIndex } from '$lib/search/rebuild';
import { selectRows } from '$lib/search/rows';
import * as Playback from '$lib/playback';
import * as Sources from '$lib/ingest/sources';
import * as FolderStore from '$lib/ingest/folder-store';
import { createUpnpDeviceClient } from '$lib/devices/upnp-client';
import * as TagReading from '$lib/ingest/tags';
import { parseFromTokenizer } from 'music-metadata';
import * as LibrarySync from '$lib/ingest/library-sync';
import { ingestFolders, LOCAL_READS_IN_FLIGHT, STORE_BATCH } from '$lib/ingest/ingest-stage';
import { GoneFolders } from '$lib/ingest/gone-folders';
import { readFolder, storeFolderReads } from '$lib/ingest/ingestion';
import { allowFolder } from './fs-scan';
import { listJobs } from './jobs.svelte';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import { hashId } from './hash-id';

declare global {
	interface Window {
		__halvixTest?: Record<string, unknown>;
	}
}

export async function exposeTestHooks(): Promise<boolean> {
	try {
		await invoke('plugin:automation|enabled');
	} catch {
		return false;
	}
	window.__halvixTest = {
		invoke,
		invokeBinary,
		HttpClient,
		nativeFetch,
		getLocale,
		setLocale,
		texts,
		ThemeStore,
		db,
		LibraryRegistry,
		countAllRecords,
		writeAlbum,
		writeAlbums,
		listAlbumTracks,
		errorList,
		downloadAlbumCover,
		AlbumCover,
		mount,
		unmount,
		ConnectivityState,
		FuzzySearch,
		rebuildSearchIndex,
		selectRows,
		Playback,
		Sources,
		FolderStore,
		createUpnpDeviceClient,
		SmbProxyEndpoint,
		hashId,
		enqueueEnrichJob: LibrarySync.enqueueEnrichJob,
		TagReading: { ...TagReading, parseFromTokenizer },
		Ingest: {
			...LibrarySync,
			ingestFolders,
			readFolder,
			storeFolderReads,
			GoneFolders,
			STORE_BATCH,
			LOCAL_READS_IN_FLIGHT,
			allowFolder,
			listJobs
		},
		// In-page navigation: a driver navigation reloads the page, and the reloaded page can meet the former
		// one's unfinished database reads.
		goto
	};
	return true;
}
