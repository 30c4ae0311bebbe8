// The root address has no screen of its own: it leads to the app's home.
import { redirect } from '@sveltejs/kit';

export function load() {
	redirect(307, '/app');
}
