// Screens of this part of the app use their own header in place of the top bar.
export function load() {
	return { showTopHeader: false };
}
