// The English edition of the text dictionary: complete, and the fallback of every other edition.

export const english = {
	dock: {
		home: 'Home',
		browse: 'Browse',
		queue: 'Queue',
		libraries: 'Libraries',
		settings: 'Settings',
		history: 'History'
	},
	welcome: {
		title: 'Hello, Collector',
		subtitle: 'Your personal music hub is ready.',
		section_library: 'Library Management',
		body: 'Welcome to Halvix. Start by adding a music library below.'
	},
	welcome_ssdp: {
		scanning_title: 'Discovering network libraries',
		scanning_body: 'Please wait a few seconds...',
		found_title: 'Network libraries found',
		found_body: 'Content has not been loaded yet.',
		found_link: 'Go to Libraries to import them',
		offline_title: 'Device is offline',
		offline_body: 'Please connect to a network to discover DLNA libraries and speakers.',
		not_found_title: 'No libraries found',
		not_found_body:
			"You appear to have no DLNA libraries. I'm afraid now Halvix needs DLNA to look for music audio.",
		help_link: 'Reach out for help'
	},
	welcome_badge: {
		app_for: 'for',
		online: 'Online',
		offline: 'Offline',
		device_name: 'Device Name'
	},
	home: {
		latest_random_picks: 'Latest Random Picks'
	},
	search: {
		subtitle: 'Search results',
		show_hidden: 'Show hidden',
		offline_mode: 'Offline mode is active',
		global_offline: 'You are currently offline',
		unreachable: 'Some libraries are unreachable',
		nothing_found: 'Nothing has been found :/',
		show_remote: 'Show remote content',
		placeholder: 'Search for track, album, artist.',
		loading: 'Loading...'
	},
	album: {
		syncing: 'Syncing...',
		no_tracks: 'No tracks found for this album.',
		disc: 'disc',
		discs: 'discs',
		tracks: 'tracks',
		more: 'More',
		less: 'Less',
		label: 'Label',
		release: 'Release',
		media: 'Media',
		genre: 'Genre',
		styles: 'Styles',
		libraries: 'Libraries',
		sources: 'Sources',
		copied: 'Copied!',
		copy_debug_json: 'Copy debug JSON',
		download_cover: 'Download cover',
		downloading_cover: 'Downloading...',
		reingest_metadata: 'Re-ingest file metadata',
		enrich_metadata: 'Enrich from MusicBrainz metadata',
		enriching_metadata: 'Enriching...',
		spotify: 'Spotify',
		resolve_description: "This album's primary source is unavailable. Select an alternative source.",
		resolve_button: 'Resolve',
		resolve_no_sources: 'No alternative sources available.'
	},
	artist: {
		unknown: 'Unknown'
	},
	download: {
		title: 'Downloads',
		unknown_title: 'Unknown Title',
		unknown_artist: 'Unknown Artist'
	},
	history: {
		empty: 'No listening history yet.',
		play: 'Play'
	},
	player: {
		go_to_album: 'Go to Album',
		go_to_artist: 'Go to Artist'
	},
	queue: {
		enqueue_from_here: 'Enqueue from here',
		empty: 'Playlist is empty.'
	},
	settings: {
		title: 'Settings',
		audio_output: 'Audio Output',
		themes: 'Themes',
		advanced: 'Advanced'
	},
	import: {
		title: 'Database Update',
		failed: 'Import Failed',
		ready: 'All systems ready.',
		scan_again: 'Scan Again',
		done: "Done. Let's go.",
		passwords_not_kept:
			"These libraries' passwords could not be kept on this device; enter each again on the library's screen:"
	},
	scan: {
		title: 'Import from Another Device',
		link_label: 'Export link',
		hint: 'Paste the address that the other installation shows under Synced Devices, or its halvix://import link.',
		open: 'Open',
		invalid: 'Not an export link: enter an http:// or https:// address, or a halvix://import link.'
	},
	musicbrainz: {
		pick_release_group: 'Pick Release Group',
		cancel: 'Cancel',
		confirm: 'Confirm',
		applying: 'Applying...',
		search_no_results: 'No results found on MusicBrainz.',
		search_error: 'Could not search MusicBrainz.',
		load_releases_error: 'Could not load releases.',
		load_recordings_error: 'Could not load recordings.',
		apply_match_error: 'Could not apply the match.',
		search_context: 'MusicBrainz Search',
		back: 'Back',
		retry: 'Retry',
		copy: 'Copy',
		dismiss: 'Dismiss',
		url_placeholder: 'Paste a MusicBrainz release group URL...',
		url_status_checking: 'Checking URL...',
		url_status_valid: 'Valid release group',
		url_status_invalid_format: 'Invalid MusicBrainz URL',
		url_status_not_found: 'Release group not found',
		url_status_check_failed: 'Could not verify URL',
		url_apply: 'Apply',
		tracks_matched: 'tracks matched',
		local_track: 'Local Track',
		length: 'Length',
		unknown_country: 'Unknown'
	},
	libraries: {
		title: 'Music Libraries',
		manage_database: 'Manage Database',
		synced_devices: 'Synced Devices',
		add_new_library: 'Add New Library',
		dlna: 'DLNA',
		discover_network: 'Discover Network',
		no_dlna_found: 'No DLNA servers found.',
		local_folders: 'Local Folders',
		no_local_folders: 'No local folders added.',
		smb: 'SMB',
		no_smb_found: 'No SMB shares found.'
	},
	library_manage: {
		title: 'Backup & Sync',
		open_data_folder: 'Open data folder',
		device: 'Device'
	},
	library_new: {
		title: 'Add Library',
		scan_network: 'Scan Network',
		add_folder: 'Add Folder',
		add_dlna_manually: 'Add DLNA (manually)',
		smb_share: 'SMB Share'
	},
	library_new_dlna: {
		title: 'Add Library'
	},
	library_new_files: {
		title: 'Add Local Files',
		music_folder: 'Music Folder',
		music_folder_placeholder: 'Root folder of your music...',
		browse: 'Browse',
		music_folder_hint: 'Root folder of your music collection — subfolders are scanned automatically',
		library_name: 'Library Name',
		library_name_placeholder: 'e.g. My Music',
		connect_and_scan: 'Connect & Scan',
		scanning: 'Scanning...',
		scan_complete_title: 'Scan Complete',
		scan_result: 'Found',
		folders_found: 'folders.',
		ingest_metadata: 'Ingest metadata',
		go_home: 'Go Home'
	},
	stats_folders: 'Folders',
	stats_ingest: 'Ingest',
	stats_active: 'Active',
	stats_missing: 'Missing',
	stats_pending: 'Pending',
	stats_quick: 'Quick',
	stats_complete: 'Complete',
	stats_failed: 'Failed',
	operation_waiting: 'Waiting',
	operation_scanning: 'Scanning',
	operation_ingesting: 'Ingesting',
	operation_enriching: 'Enriching',
	operation_idle: 'Idle',
	library_detail: {
		last_imported: 'Last updated:',
		refresh: 'Refresh',
		refresh_hint: 'Scan for changes, load new metadata and clean missing folders.',
		reset: 'Reset',
		reset_hint: 'Mark all folders pending, then load metadata again.',
		reset_confirm: 'Are you sure you want to reset this library?',
		import: 'Import',
		import_hint: 'Load content from this library.',
		delete: 'Delete',
		delete_hint: 'Remove this library and all its content from this device.',
		delete_confirm: 'Are you sure you want to delete this library?',
		stop_ingest: 'Stop',
		stopping_ingest: 'Stopping...',
		enrich: 'Enrich',
		enrich_hint: 'Fetch metadata from MusicBrainz for matched albums.',
		password_not_kept: 'The password of this share could not be kept.',
		enter_password_again: 'Enter it again'
	},
	browse: {
		recent_tracks: 'Recent Tracks',
		history: 'History',
		queue: 'Queue',
		no_missing_sources: 'No albums need resolution.',
		no_ingest_failed: 'No failed imports.',
		liked_albums: 'Liked Albums',
		listen_later: 'Listen Later',
		nothing_saved: 'Nothing saved for later.',
		no_recommendations: 'No recommendations yet.',
		similar_to: 'Similar to',
		refresh_recommendations: 'Refresh recommendations',
		groups: {
			offline: 'Offline',
			liked: 'Favorites',
			listen_later: 'Listen Later',
			latest_listened_albums: 'Latest Listened Albums',
			latest_added: 'Latest Added',
			playlist: 'Playlist',
			coming_soon: '(coming soon)',
			missing_mbid: 'Missing MB tags',
			incomplete_lps: 'Incomplete LPs',
			sync_failed: 'Import / Enrich Errors',
			duplicates: 'Library Duplicates',
			folder_duplicates: 'Folder Duplicates',
			missing_sources: 'Missing Sources'
		},
		sections: {
			personal: 'Personal',
			organize: 'Organize',
			format: 'Format',
			genre: 'Genre'
		},
		genres: {
			classical: 'Classical',
			rock: 'Rock',
			pop: 'Pop',
			electronic: 'Electronic',
			jazz_blues: 'Jazz & Blues',
			hip_hop_rnb: 'Hip-Hop / R&B',
			folk_world: 'Folk / World',
			stage_screen: 'Stage & Screen',
			childrens_religious: "Children's / Religious",
			non_music: 'Non-Music'
		},
		formats: {
			lps: 'LPs',
			eps: 'EPs & Singles',
			box_sets: 'Box Sets',
			vinyl: 'Vinyl'
		},
		types: {
			studio: 'Studio',
			live: 'Live',
			compilations: 'Compilations',
			collections: 'Collections',
			soundtracks: 'Soundtracks',
			dj_mixes: 'DJ Mixes',
			remix_albums: 'Remix Albums',
			rock_operas: 'Rock Operas',
			audiobooks: 'Audiobooks',
			interviews: 'Interviews',
			demos: 'Demos'
		},
		categories: {
			eps: 'EPs/Singles',
			lps: 'LPs',
			offline: 'Offline Albums',
			'latest-albums': 'Latest Albums',
			'box-sets': 'Box Sets',
			vinyl: 'Vinyl',
			live: 'Live',
			compilations: 'Compilations',
			collections: 'Collections',
			classical: 'Classical',
			rock: 'Rock',
			pop: 'Pop',
			electronic: 'Electronic',
			'jazz-blues': 'Jazz & Blues',
			'hip-hop-rnb': 'Hip-Hop / R&B',
			'folk-world': 'Folk / World',
			'stage-screen': 'Stage & Screen',
			'childrens-religious': "Children's / Religious",
			'non-music': 'Non-Music',
			'missing-mbid': 'Missing MusicBrainz ID',
			'incomplete-lps': 'Incomplete LPs',
			'missing-release-type': 'Missing Release Type',
			'missing-sources': 'Missing Sources',
			'sync-failed': 'Import / Enrich Errors',
			'ingest-failed': 'Failed Imports',
			'remix-albums': 'Remix Albums',
			'rock-operas': 'Rock Operas',
			audiobooks: 'Audiobooks',
			interviews: 'Interviews',
			demos: 'Demos',
			studio: 'Studio'
		},
		resolution_status: {
			'manual-resolution-needed': 'Needs manual resolution'
		},
		ingest_failed: {
			unknown_error: 'Unknown error',
			copied: 'Error copied!',
			copy_error: 'Copy error'
		}
	}
};

/** The shape of an edition: groups of texts, one level of sub-groups under browse, and single texts. */
export type Edition = typeof english;
