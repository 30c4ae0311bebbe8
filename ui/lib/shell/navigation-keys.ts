// The shell's keys for moving between the main screens; Home on the home screen means "search".
import { goto } from '$app/navigation';
import { page } from '$app/state';
import { bindShortcut } from '$lib/platform/shortcuts';

export function goHome(): void {
	if (page.url.pathname === '/app') window.dispatchEvent(new Event('focus-search'));
	else void goto('/app');
}

export function bindNavigationKeys(): void {
	const alt = { altKey: true };
	bindShortcut({ modifiers: alt, bindKey: 'h', handle: goHome });
	bindShortcut({ modifiers: alt, bindKey: 'b', handle: () => goto('/app/browse') });
	bindShortcut({ modifiers: alt, bindKey: 'q', handle: () => goto('/app/queue') });
}
