// The page's ingest and database unit tests without the generated sequences, for a second mutation run of
// the mutants the sequences leave alive: which of them another test kills.
import { realpathSync } from 'node:fs';
import { dirname } from 'node:path';
import { defineConfig } from 'vitest/config';
import base from '../../vite.config';

export default defineConfig({
	...base,
	server: { fs: { allow: ['.', dirname(realpathSync('node_modules/vitest'))] } },
	test: {
		...base.test,
		include: ['ui/lib/ingest/**/*.test.ts', 'ui/lib/db/**/*.test.ts'],
		exclude: ['ui/lib/ingest/library-model.test.ts']
	}
});
