// The page is a client-only single-page app served from the executable: no server rendering. The root
// layout's data is the build's constants, which every screen receives.
import {
	appVersion,
	home,
	isBrowser,
	isDebug,
	isDesktop,
	isMobile,
	platform,
	platformVersion
} from '$lib/platform/build';

export const ssr = false;
export const prerender = false;

export function load() {
	console.info('LAYOUT ROOT |', { appVersion, home });
	return { appVersion, home, platform, platformVersion, isBrowser, isDesktop, isMobile, isDebug };
}
