// A mutation run of the planner against the generated library sequences alone, outside `make test`:
//   npm install --no-save @stryker-mutator/core@9.6.1 @stryker-mutator/vitest-runner@9.6.1
//   MUTATE=ui/lib/ingest/store-plan.ts LIBRARY_MODEL_SEED=1 npx stryker run tools/mutation/stryker.config.mjs
// (the 9.x line runs on Node 20). MUTATE takes files separated by commas; the sequences' seed stays fixed so
// that every mutant meets the same sequences. Three runners at most: the sequences take 20 s a run.
// MUTATION_TESTS=unit runs the ingest and database unit tests instead, to tell which of the mutants the
// sequences leave alive another test kills. STRYKER_JSON and STRYKER_TMP name the report and the copy of the
// tree, so that two runs can go side by side.
const tests = process.env.MUTATION_TESTS ?? 'model';

export default {
	testRunner: 'vitest',
	vitest: { configFile: `tools/mutation/${tests}.vitest.config.ts`, related: false },
	plugins: ['@stryker-mutator/vitest-runner'],
	mutate: (process.env.MUTATE ?? 'ui/lib/ingest/carry-over.ts').split(','),
	// The unit tests' global setup makes the tag fixtures with the scripts there.
	ignorePatterns: ['/out', '/build', '/tests', '!/tests/fixtures', '/bench', '/src', '/.ci', '/reports'],
	concurrency: 3,
	coverageAnalysis: 'perTest',
	reporters: ['clear-text', 'json', 'progress-append-only'],
	jsonReporter: { fileName: process.env.STRYKER_JSON ?? `/tmp/stryker-planner-${tests}.json` },
	tempDirName: process.env.STRYKER_TMP ?? `/tmp/stryker-planner-${tests}-sandbox`,
	timeoutMS: 10000
};
