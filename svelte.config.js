// SvelteKit build of the embedded page: a static single-page app written to build/.
// HALVIX_PAGE_OUT and HALVIX_KIT_DIR move the output and Kit's work folder, so side builds never share them.
import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

const pageOut = process.env.HALVIX_PAGE_OUT ?? 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({ pages: pageOut, assets: pageOut, fallback: 'index.html', strict: true }),
		outDir: process.env.HALVIX_KIT_DIR ?? '.svelte-kit',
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
