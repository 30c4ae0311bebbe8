// Makes the tag fixtures before any test file starts. Making them runs ffmpeg over a dozen times: on a
// fresh or loaded machine that took longer than a hook's time-out, so it is done here, where no test's
// clock runs, and the test files only find the set ready.
import { realSizeFixtures, tagFixtures } from './fixture-folder';

export function setup() {
	tagFixtures();
	realSizeFixtures();
}
