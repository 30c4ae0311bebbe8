// Import links of the halvix URL scheme, the listener that follows them, and the export server's state.
import { goto } from '$app/navigation';
import { asArray } from '$lib/utils/values';
import type { UnlistenFn } from './native';
import { onOpenUrl } from './native/deepLink';

const importPrefix = 'halvix://import';

export function buildImportLink(exportAddress: string): string {
	return `${importPrefix}?src=${encodeURIComponent(exportAddress)}`;
}

/** The src of the first import link among the URLs, or nothing. */
export function parseImportLink(urls: unknown): string | undefined {
	const link = asArray(urls).find(
		(url): url is string => typeof url === 'string' && url.startsWith(importPrefix)
	);
	if (link === undefined) return undefined;
	return new URL(link).searchParams.get('src') ?? undefined;
}

/** The import screen's path for an export address. */
export function importPath(src: string): string {
	return `/app/import?src=${encodeURIComponent(src)}`;
}

function isWebAddress(text: string): boolean {
	try {
		const url = new URL(text);
		return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
	} catch {
		return false;
	}
}

/** The export address a user typed or pasted, as a web address or inside an import link, or nothing. */
export function readExportLink(text: string): string | undefined {
	const entered = text.trim();
	let src = entered;
	if (entered.startsWith(importPrefix)) {
		try {
			src = parseImportLink([entered]) ?? '';
		} catch {
			return undefined;
		}
	}
	return isWebAddress(src) ? src : undefined;
}

export function handleDeepLink(urls: unknown, navigate: (path: string) => unknown): void {
	console.info('DEEPLINK | URLs |', urls);
	const src = parseImportLink(urls);
	if (!src) {
		console.warn('DEEPLINK |', 'No supported deep link found');
		return;
	}
	const path = importPath(src);
	console.info('DEEPLINK | Redirect |', path);
	void navigate(path);
}

export function listenForDeepLinks(
	navigate: (path: string) => unknown = (path) => goto(path)
): Promise<UnlistenFn> {
	return onOpenUrl((urls) => {
		try {
			handleDeepLink(urls, navigate);
		} catch (error) {
			// A link that starts like an import link but is no URL: the event is dropped.
			console.warn('DEEPLINK |', (error as Error).message);
		}
	});
}

export interface SyncServer {
	url?: string;
	code?: string;
	running: boolean;
}

/** The export server this installation serves to other devices. */
export const SyncServerState: SyncServer = $state({ running: false });
