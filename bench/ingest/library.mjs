// The benchmark library: made once by bench/tags/make-library.sh into a folder kept between runs (it takes
// minutes), then read whole once so that every timed run starts on a hot cache.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const script = new URL('../tags/make-library.sh', import.meta.url).pathname;

export function benchLibrary(tracks) {
	const folder = process.env.HALVIX_BENCH_LIBRARY ?? join(tmpdir(), `halvix-bench-library-${tracks}`);
	if (!existsSync(`${folder}.manifest.tsv`)) {
		console.log(`making a library of ${tracks} tracks in ${folder} ...`);
		execFileSync(script, [String(tracks), folder], { stdio: ['ignore', 'ignore', 'inherit'] });
	}
	execFileSync('sh', ['-c', 'find "$0" -type f -exec cat {} + > /dev/null', folder]);
	return folder;
}
