// The root address has no screen of its own: it leads to the app's home, keeping the query string.
import { redirect } from '@sveltejs/kit';
import { home } from '$lib/platform/build';

export function load({ url }) {
	redirect(302, `${home}${url.search}`);
}
