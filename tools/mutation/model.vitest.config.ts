// The page's Vitest setup narrowed to the generated library sequences, for a mutation run of the planner
// outside `make test`: a mutant survives only when no generated sequence tells it from the planner.
import { realpathSync } from 'node:fs';
import { dirname } from 'node:path';
import { defineConfig } from 'vitest/config';
import base from '../../vite.config';

export default defineConfig({
	...base,
	// A mutation tool's copy of the tree links the tree's packages, which lie outside the copy.
	server: { fs: { allow: ['.', dirname(realpathSync('node_modules/vitest'))] } },
	// The model stands in for the tag reader, so it needs none of the tag fixtures the global setup makes.
	test: {
		...base.test,
		include: ['ui/lib/ingest/library-model.test.ts'],
		globalSetup: [],
		setupFiles: [base.test?.setupFiles ?? [], 'tools/mutation/end-on-failure.setup.ts'].flat()
	}
});
