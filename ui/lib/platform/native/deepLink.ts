// The URL-scheme service: whether a scheme is registered with the desktop, and the URLs that
// reach the running app.
import { listen, type UnlistenFn } from './event';
import { invoke } from './invoke';

export const deepLinkEvent = 'deep-link://new-url';

export function isRegistered(scheme: string): Promise<boolean> {
	return invoke<boolean>('plugin:deep-link|is_registered', { protocol: scheme });
}

/** Calls `handler` with the URLs of each launch that brings links. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
	return listen<string[]>(deepLinkEvent, ({ payload }) => handler(payload));
}
