// The Italian edition of the text dictionary; the few texts it lacks are shown in English.
import type { Edition } from './en';

export type PartialEdition<T> = { [K in keyof T]?: T[K] extends string ? string : PartialEdition<T[K]> };

export const italian: PartialEdition<Edition> = {
	dock: {
		home: 'Home',
		browse: 'Sfoglia',
		queue: 'Coda',
		libraries: 'Librerie',
		settings: 'Impostazioni',
		history: 'Cronologia'
	},
	welcome: {
		title: 'Ciao, Collezionista',
		subtitle: 'Il tuo hub musicale personale è pronto.',
		section_library: 'Gestione Libreria',
		body: 'Benvenuto in Halvix. Inizia aggiungendo una libreria musicale qui sotto.'
	},
	welcome_ssdp: {
		scanning_title: 'Ricerca librerie di rete',
		scanning_body: 'Attendere qualche secondo...',
		found_title: 'Librerie di rete trovate',
		found_body: 'Il contenuto non è ancora stato caricato.',
		found_link: 'Vai a Librerie per importarle',
		offline_title: 'Dispositivo offline',
		offline_body: 'Connettiti a una rete per scoprire librerie DLNA e altoparlanti.',
		not_found_title: 'Nessuna libreria trovata',
		not_found_body: 'Non hai librerie DLNA. Purtroppo Halvix necessita di DLNA per la ricerca musicale.',
		help_link: 'Chiedi aiuto'
	},
	welcome_badge: {
		app_for: 'per',
		online: 'Online',
		offline: 'Offline',
		device_name: 'Nome Dispositivo'
	},
	home: {
		latest_random_picks: 'Ultime Scelte Casuali'
	},
	search: {
		subtitle: 'Risultati della ricerca',
		show_hidden: 'Mostra nascosti',
		offline_mode: 'La modalità offline è attiva',
		global_offline: 'Sei attualmente offline',
		unreachable: 'Alcune librerie non sono raggiungibili',
		nothing_found: 'Nessun risultato trovato :/',
		show_remote: 'Mostra contenuti remoti',
		placeholder: 'Cerca brano, album, artista.',
		loading: 'Caricamento...'
	},
	album: {
		syncing: 'Sincronizzazione in corso...',
		no_tracks: 'Nessun brano trovato per questo album.',
		disc: 'disco',
		discs: 'dischi',
		tracks: 'brani',
		more: 'Più',
		less: 'Meno',
		label: 'Etichetta',
		release: 'Release',
		media: 'Supporto',
		genre: 'Genere',
		styles: 'Stili',
		libraries: 'Librerie',
		sources: 'Origini',
		copied: 'Copiato!',
		copy_debug_json: 'Copia JSON debug',
		download_cover: 'Scarica copertina',
		downloading_cover: 'Scaricamento...',
		reingest_metadata: 'Rileggi metadati file',
		enrich_metadata: 'Arricchisci da metadati MusicBrainz',
		enriching_metadata: 'Arricchimento...',
		spotify: 'Spotify',
		resolve_description:
			'La fonte principale di questo album non è disponibile. Seleziona una fonte alternativa.',
		resolve_button: 'Risolvi',
		resolve_no_sources: 'Nessuna fonte alternativa disponibile.'
	},
	artist: {
		unknown: 'Sconosciuto'
	},
	download: {
		title: 'Download',
		unknown_title: 'Titolo Sconosciuto',
		unknown_artist: 'Artista Sconosciuto'
	},
	history: {
		empty: 'Nessuna cronologia di ascolto.',
		play: 'Riproduci'
	},
	player: {
		go_to_album: "Vai all'Album",
		go_to_artist: "Vai all'Artista"
	},
	queue: {
		enqueue_from_here: 'Accoda da qui',
		empty: 'La playlist è vuota.'
	},
	settings: {
		title: 'Impostazioni',
		audio_output: 'Uscita Audio',
		themes: 'Temi',
		advanced: 'Avanzate'
	},
	import: {
		title: 'Aggiornamento Database',
		failed: 'Importazione Fallita',
		ready: 'Tutti i sistemi pronti.',
		scan_again: 'Scansiona di nuovo',
		done: 'Fatto. Andiamo.',
		passwords_not_kept:
			'Non è stato possibile conservare le password di queste librerie su questo dispositivo; inseriscile di nuovo nella schermata della libreria:'
	},
	scan: {
		title: 'Importa da un Altro Dispositivo',
		link_label: 'Link di esportazione',
		hint: "Incolla l'indirizzo che l'altra installazione mostra in Dispositivi Sincronizzati, oppure il suo link halvix://import.",
		open: 'Apri',
		invalid:
			'Non è un link di esportazione: inserisci un indirizzo http:// o https://, oppure un link halvix://import.'
	},
	musicbrainz: {
		pick_release_group: 'Scegli il Gruppo di Release',
		cancel: 'Annulla',
		confirm: 'Conferma',
		applying: 'Applicazione in corso...',
		search_no_results: 'Nessun risultato trovato su MusicBrainz.',
		search_error: 'Impossibile cercare su MusicBrainz.',
		load_releases_error: 'Impossibile caricare le release.',
		load_recordings_error: 'Impossibile caricare le registrazioni.',
		apply_match_error: 'Impossibile applicare la corrispondenza.',
		search_context: 'Ricerca MusicBrainz',
		back: 'Indietro',
		retry: 'Riprova',
		copy: 'Copia',
		dismiss: 'Chiudi',
		tracks_matched: 'tracce abbinate',
		local_track: 'Traccia Locale',
		length: 'Durata',
		unknown_country: 'Sconosciuto'
	},
	libraries: {
		title: 'Librerie Musicali',
		manage_database: 'Gestisci Database',
		synced_devices: 'Dispositivi Sincronizzati',
		add_new_library: 'Aggiungi Nuova Libreria',
		dlna: 'DLNA',
		discover_network: 'Esplora la Rete',
		no_dlna_found: 'Nessun server DLNA trovato.',
		local_folders: 'Cartelle Locali',
		no_local_folders: 'Nessuna cartella locale aggiunta.',
		smb: 'SMB',
		no_smb_found: 'Nessuna condivisione SMB trovata.'
	},
	library_manage: {
		title: 'Backup e Sincronizzazione',
		open_data_folder: 'Apri cartella dati',
		device: 'Dispositivo'
	},
	library_new: {
		title: 'Aggiungi Libreria',
		scan_network: 'Scansiona Rete',
		add_folder: 'Aggiungi Cartella',
		add_dlna_manually: 'Aggiungi DLNA (manualmente)',
		smb_share: 'Condivisione SMB'
	},
	library_new_dlna: {
		title: 'Aggiungi Libreria'
	},
	library_new_files: {
		title: 'Aggiungi File Locali',
		music_folder: 'Cartella Musicale',
		music_folder_placeholder: 'Cartella principale della tua musica...',
		browse: 'Sfoglia',
		music_folder_hint:
			'Cartella principale della tua collezione musicale — le sottocartelle vengono scansionate automaticamente',
		library_name: 'Nome Libreria',
		library_name_placeholder: 'es. La Mia Musica',
		connect_and_scan: 'Connetti e Scansiona',
		scanning: 'Scansione...',
		scan_complete_title: 'Scansione Completata',
		scan_result: 'Trovate',
		folders_found: 'cartelle.',
		ingest_metadata: 'Importa metadati',
		go_home: 'Vai alla Home'
	},
	stats_folders: 'Cartelle',
	stats_ingest: 'Importazione',
	stats_active: 'Attive',
	stats_missing: 'Mancanti',
	stats_pending: 'In attesa',
	stats_quick: 'Parziale',
	stats_complete: 'Completate',
	stats_failed: 'Errore',
	operation_waiting: 'In attesa',
	operation_scanning: 'Scansione',
	operation_ingesting: 'Importazione',
	operation_enriching: 'Arricchimento',
	operation_idle: 'Inattivo',
	library_detail: {
		last_imported: 'Ultimo aggiornamento:',
		refresh: 'Aggiorna',
		refresh_hint: 'Cerca modifiche, carica nuovi metadati e rimuovi le cartelle mancanti.',
		reset: 'Reimposta',
		reset_hint: 'Segna tutte le cartelle come in attesa, poi carica di nuovo i metadati.',
		reset_confirm: 'Sei sicuro di voler resettare questa libreria?',
		import: 'Importa',
		import_hint: 'Carica i contenuti da questa libreria.',
		delete: 'Elimina',
		delete_hint: 'Rimuovi questa libreria e tutti i suoi contenuti da questo dispositivo.',
		delete_confirm: 'Sei sicuro di voler eliminare questa libreria?',
		stop_ingest: 'Ferma',
		stopping_ingest: 'Arresto...',
		password_not_kept: 'Non è stato possibile conservare la password di questa condivisione.',
		enter_password_again: 'Inseriscila di nuovo'
	},
	browse: {
		recent_tracks: 'Brani Recenti',
		history: 'Cronologia',
		queue: 'Coda',
		no_missing_sources: 'Nessun album necessita di risoluzione.',
		no_ingest_failed: 'Nessuna importazione fallita.',
		liked_albums: 'Album Preferiti',
		listen_later: 'Ascolta Dopo',
		nothing_saved: 'Niente salvato per dopo.',
		no_recommendations: 'Nessun consiglio per ora.',
		similar_to: 'Simili a',
		refresh_recommendations: 'Aggiorna consigli',
		groups: {
			offline: 'Offline',
			liked: 'Preferiti',
			listen_later: 'Ascolta Dopo',
			latest_listened_albums: 'Ultimi Album Ascoltati',
			latest_added: 'Ultimi Aggiunti',
			playlist: 'Playlist',
			coming_soon: '(in arrivo)',
			missing_mbid: 'Tag MB mancanti',
			incomplete_lps: 'LP Incompleti',
			sync_failed: 'Errori di Importazione / Arricchimento',
			duplicates: 'Duplicati della Libreria',
			folder_duplicates: 'Cartelle Duplicate',
			missing_sources: 'Fonti Mancanti'
		},
		sections: {
			personal: 'Personale',
			organize: 'Organizza',
			format: 'Formato',
			genre: 'Genere'
		},
		genres: {
			classical: 'Classica',
			rock: 'Rock',
			pop: 'Pop',
			electronic: 'Elettronica',
			jazz_blues: 'Jazz e Blues',
			hip_hop_rnb: 'Hip-Hop / R&B',
			folk_world: 'Folk / World',
			stage_screen: 'Teatro e Cinema',
			childrens_religious: 'Bambini / Religiosa',
			non_music: 'Non Musicale'
		},
		formats: {
			lps: 'LP',
			eps: 'EP e Singoli',
			box_sets: 'Cofanetti',
			vinyl: 'Vinile'
		},
		types: {
			studio: 'Studio',
			live: 'Live',
			compilations: 'Compilation',
			collections: 'Raccolte',
			soundtracks: 'Colonne Sonore',
			dj_mixes: 'DJ Mix',
			remix_albums: 'Album di Remix',
			rock_operas: 'Opere Rock',
			audiobooks: 'Audiolibri',
			interviews: 'Interviste',
			demos: 'Demo'
		},
		categories: {
			eps: 'EP/Singoli',
			lps: 'LP',
			offline: 'Album Offline',
			'latest-albums': 'Ultimi Album',
			'box-sets': 'Cofanetti',
			vinyl: 'Vinile',
			live: 'Live',
			compilations: 'Compilation',
			collections: 'Raccolte',
			classical: 'Classica',
			rock: 'Rock',
			pop: 'Pop',
			electronic: 'Elettronica',
			'jazz-blues': 'Jazz e Blues',
			'hip-hop-rnb': 'Hip-Hop / R&B',
			'folk-world': 'Folk / World',
			'stage-screen': 'Teatro e Cinema',
			'childrens-religious': 'Bambini / Religiosa',
			'non-music': 'Non Musicale',
			'missing-mbid': 'ID MusicBrainz Mancante',
			'incomplete-lps': 'LP Incompleti',
			'missing-release-type': 'Tipo di Pubblicazione Mancante',
			'missing-sources': 'Fonti Mancanti',
			'sync-failed': 'Errori di Importazione / Arricchimento',
			'ingest-failed': 'Importazioni Fallite',
			'remix-albums': 'Album di Remix',
			'rock-operas': 'Opere Rock',
			audiobooks: 'Audiolibri',
			interviews: 'Interviste',
			demos: 'Demo',
			studio: 'Studio'
		},
		resolution_status: {
			'manual-resolution-needed': 'Risoluzione manuale necessaria'
		},
		ingest_failed: {
			unknown_error: 'Errore sconosciuto',
			copied: 'Errore copiato!',
			copy_error: 'Copia errore'
		}
	}
};
