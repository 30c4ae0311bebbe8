// Vite build of the page and the Vitest setup for its unit and component tests.
import { availableParallelism } from 'node:os';
import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';
import { sharedTagMapper } from './scripts/shared-tag-mapper';

export default defineConfig({
	plugins: [tailwindcss(), sveltekit(), svelteTesting(), sharedTagMapper()],
	// Kit's own second build and the adapter run inside one plugin hook; timing it is only noise.
	build: { rolldownOptions: { checks: { pluginTimings: false } } },
	// The tag parser's worker is one module: the engine evaluates a worker's entry a second time when a
	// chunk of the worker imports from it, so a worker split in chunks loses its state.
	worker: {
		format: 'es',
		plugins: () => [sharedTagMapper()],
		rolldownOptions: { output: { codeSplitting: false } }
	},
	test: {
		include: ['ui/**/*.test.ts'],
		globalSetup: ['ui/lib/ingest/tags/fixtures.global-setup.ts'],
		setupFiles: ['ui/lib/jsdom-styles.setup.ts', 'ui/lib/pending-saves.setup.ts'],
		environment: 'jsdom',
		// One file per core: Vitest leaves one core to its own process, which waits for the workers, so on
		// two cores the files ran one after another.
		maxWorkers: availableParallelism()
	}
});
