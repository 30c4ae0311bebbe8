// SvelteKit build of the embedded page: a static single-page app written to build/.
import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true }),
		files: {
			routes: 'ui/routes',
			lib: 'ui/lib',
			appTemplate: 'ui/app.html',
			hooks: { client: 'ui/hooks.client.ts' },
			assets: 'ui/static'
		}
	}
};

export default config;
