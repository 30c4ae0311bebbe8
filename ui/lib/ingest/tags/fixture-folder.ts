// Where the tag reader's fixture sets lie, each made once per machine by its script (which takes a lock,
// so several test processes may ask at once).
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function fixtureSet(name: string, script: string): string {
	const folder = join(tmpdir(), name);
	execFileSync('bash', [join(process.cwd(), 'tests/fixtures/tags', script), folder]);
	return folder;
}

/** Short files of every kind the reader lists, album folders and long files: their folder. */
export const tagFixtures = () => fixtureSet('halvix-tag-fixtures', 'make-fixtures.sh');

/** Files of the size real tracks have: their folder. */
export const realSizeFixtures = () => fixtureSet('halvix-tag-fixtures-real-size', 'make-real-size.sh');

/** Album folders of other albums whose files' tags give the same plain track ids: their folder. */
export const alikeFixtures = () => fixtureSet('halvix-tag-fixtures-alike', 'make-alike.sh');
