// The job line shows only while the library's first job runs; other libraries' jobs are not its own.
import { render, screen } from '@testing-library/svelte';
import { expect, it } from 'vitest';
import { enqueueHeldJob } from '$lib/platform/test-jobs';
import LibraryJobProgress from './LibraryJobProgress.svelte';

it('shows the running job of its library and goes when it ends', async () => {
	const { job, finish } = enqueueHeldJob({ type: 'scan', libraryId: 'lib-1', label: 'Scanning folders' });
	render(LibraryJobProgress, { libraryId: 'lib-1' });
	render(LibraryJobProgress, { libraryId: 'lib-2' });
	render(LibraryJobProgress);
	await expect.poll(() => screen.queryAllByText('Scanning folders').length).toBe(2);
	expect(
		screen.getAllByTestId('library-job-progress')[0].querySelector('progress')?.hasAttribute('value')
	).toBe(false);
	finish();
	await job.finished;
	await expect.poll(() => screen.queryAllByTestId('library-job-progress').length).toBe(0);
});
