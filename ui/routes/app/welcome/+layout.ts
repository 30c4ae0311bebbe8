// Full-window screens: neither the top bar nor the mini player frames them.
export function load() {
	return { showTopHeader: false, showPlayer: false };
}
