// A mutation run of the planner against the generated library sequences alone, outside `make test`:
//   npm install --no-save @stryker-mutator/core@9.6.1 @stryker-mutator/vitest-runner@9.6.1
//   MUTATE=ui/lib/ingest/store-plan.ts LIBRARY_MODEL_SEED=1 npx stryker run tools/mutation/stryker.config.mjs
// (the 9.x line runs on Node 20). MUTATE takes files separated by commas; the sequences' seed stays fixed so
// that every mutant meets the same sequences. Three runners at most: the sequences take 20 s a run.
export default {
	testRunner: 'vitest',
	vitest: { configFile: 'tools/mutation/model.vitest.config.ts', related: false },
	plugins: ['@stryker-mutator/vitest-runner'],
	mutate: (process.env.MUTATE ?? 'ui/lib/ingest/carry-over.ts').split(','),
	ignorePatterns: ['/out', '/build', '/tests', '/bench', '/src', '/.ci', '/reports'],
	concurrency: 3,
	coverageAnalysis: 'perTest',
	reporters: ['clear-text', 'json', 'progress-append-only'],
	jsonReporter: { fileName: '/tmp/stryker-planner.json' },
	tempDirName: '/tmp/stryker-planner-sandbox',
	timeoutMS: 10000
};
