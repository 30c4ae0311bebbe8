// Addresses of the outside services the page talks to, and the contact MusicBrainz asks requests to carry.
//
// The compiled-in values can be replaced by the record stored under "service-settings", field by field, so
// that a test run of the real executable points every service at its own loopback server.
import { getJSON } from './storage';

export interface ServiceSettings {
	/** Base address of the MusicBrainz web service, version 2. */
	musicbrainzApi: string;
	/** The MusicBrainz web site: pasted release-group addresses are checked against its host. */
	musicbrainzSite: string;
	/** Contact address carried in the User-Agent of MusicBrainz and Cover Art Archive requests. */
	musicbrainzContact: string;
	coverArtArchive: string;
	lrclib: string;
	/** Release-group pages are linked under this address. */
	listenbrainz: string;
	/** Ingestion address of the product-analytics project; empty means nothing is sent anywhere. */
	analyticsHost: string;
	analyticsKey: string;
	/** Namespace of the vendor block that DIDL-Lite metadata sent to renderers carries. */
	didlVendorNamespace: string;
	/** The contact page the help links open. */
	helpPage: string;
}

export const defaultServiceSettings: Readonly<ServiceSettings> = Object.freeze({
	musicbrainzApi: 'https://musicbrainz.org/ws/2',
	musicbrainzSite: 'https://musicbrainz.org',
	musicbrainzContact: 'halvix@example.org',
	coverArtArchive: 'https://coverartarchive.org',
	lrclib: 'https://lrclib.net',
	listenbrainz: 'https://listenbrainz.org',
	analyticsHost: '',
	analyticsKey: '',
	didlVendorNamespace: 'urn:halvix-app:metadata-1-0/play-info/',
	helpPage: 'https://halvix.example.org/help'
});

export const serviceSettingsKey = 'service-settings';

/** The defaults with every stored text field of a known name laid over them. */
export function loadServiceSettings(): ServiceSettings {
	const stored = getJSON<Record<string, unknown>>(serviceSettingsKey) ?? {};
	const settings = { ...defaultServiceSettings };
	for (const name of Object.keys(settings) as (keyof ServiceSettings)[]) {
		const value = stored[name];
		if (typeof value === 'string') settings[name] = value;
	}
	return settings;
}

/** The settings in force, read once when the page loads. */
export const services: ServiceSettings = loadServiceSettings();
