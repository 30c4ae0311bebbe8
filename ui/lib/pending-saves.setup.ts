// Runs around each test file: a deferred save of local state still waiting on its timer when a file's
// tests end would fire after the file's environment, its storage with it, is gone, and fail the whole
// run with an error of no test. The page going writes such saves at once, so the file ends as a page does.
import { afterAll } from 'vitest';

afterAll(() => {
	if (typeof window !== 'undefined') window.dispatchEvent(new Event('pagehide'));
});
