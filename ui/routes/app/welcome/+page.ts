// The welcome address has no screen of its own: the desktop welcome is the one this build offers.
import { redirect } from '@sveltejs/kit';

export function load() {
	redirect(302, '/app/welcome/desktop');
}
