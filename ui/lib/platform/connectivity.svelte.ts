// The page's one view of whether the network is up, with a manual override the user can force.

export type Override = 'online' | 'offline' | undefined;

class Connectivity {
	/** Not stored: every page load starts without one. */
	override: Override = $state(undefined);
	isRawOnline = $state(typeof navigator === 'undefined' ? true : navigator.onLine);
	isRawOffline = $derived(!this.isRawOnline);
	isGlobalOffline = $derived(this.override === undefined ? this.isRawOffline : this.override === 'offline');

	/** Follows the web view's online flag through the window's events; returns the way to stop. */
	follow(target: Window = window): () => void {
		const update = () => (this.isRawOnline = navigator.onLine);
		target.addEventListener('online', update);
		target.addEventListener('offline', update);
		return () => {
			target.removeEventListener('online', update);
			target.removeEventListener('offline', update);
		};
	}
}

export const ConnectivityState = new Connectivity();
ConnectivityState.follow();

/** Steps the override: none -> the opposite of the raw state -> none. */
export function cycleOverride(): Override {
	const next: Override =
		ConnectivityState.override !== undefined
			? undefined
			: ConnectivityState.isRawOffline
				? 'online'
				: 'offline';
	ConnectivityState.override = next;
	console.info('CONNECTIVITY OVERRIDE |', next);
	return next;
}
