// Addresses of release-group pages pasted from the MusicBrainz web site.
import { services } from '$lib/platform/settings';
import { isMbid } from './mbid';

/**
 * The release group's id when the text is exactly the address of its page on the web site: the site's own
 * host (a sub-domain is another site), the path "/release-group/<id>" and nothing after it.
 */
export function releaseGroupIdFromUrl(text: string, site = services.musicbrainzSite): string | undefined {
	let url: URL;
	let siteHost: string;
	try {
		url = new URL(text.trim());
		siteHost = new URL(site).host;
	} catch {
		return undefined;
	}
	if (url.host !== siteHost || url.search !== '' || url.hash !== '') return undefined;
	const match = /^\/release-group\/([^/]+)$/.exec(url.pathname);
	return match && isMbid(match[1]) ? match[1] : undefined;
}

export function releaseGroupPageUrl(releaseGroupId: string, site = services.musicbrainzSite): string {
	return `${site}/release-group/${encodeURIComponent(releaseGroupId)}`;
}
