// Where the tag reader's fixture set lies, made once per machine by its script (which takes a lock, so
// several test processes may ask at once).
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** Makes the fixture set once per machine and answers its folder. */
export function tagFixtures(): string {
	const folder = join(tmpdir(), 'halvix-tag-fixtures');
	execFileSync('bash', [join(process.cwd(), 'tests/fixtures/tags/make-fixtures.sh'), folder]);
	return folder;
}
