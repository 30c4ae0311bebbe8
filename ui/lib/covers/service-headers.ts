// The headers the MusicBrainz and Cover Art Archive services ask every client to send: who is calling and
// how to reach whoever runs it.
import { appVersion } from '$lib/platform/build';
import { services } from '$lib/platform/settings';

/** The product and its major.minor version, then the contact address. */
export function serviceUserAgent(): string {
	const version = appVersion.split('.').slice(0, 2).join('.');
	return `Halvix/${version} ( ${services.musicbrainzContact} )`;
}

export function serviceHeaders(): Record<string, string> {
	return { 'User-Agent': serviceUserAgent(), Accept: 'application/json' };
}
