// The import screen's outcome: the libraries whose passwords were not kept stay listed whether the import
// then completed or a later stage failed.
import { render, screen } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import ImportView from './ImportView.svelte';

const sequence = vi.hoisted(() => ({
	run: () => Promise.resolve(),
	error: '',
	isComplete: false,
	unkeptPasswords: [{ libraryId: 'share-1', name: 'nas/music', error: 'Secret store locked' }],
	current: { id: 4, name: 'Indexing', label: 'Failed', status: 'error', progress: 80 }
}));
vi.mock('$lib/devices/import-sequence.svelte', () => ({ ImportSequence: sequence }));

it.each([
	['completed', { error: '', isComplete: true }, 'btn-done'],
	[
		'failed at a later stage',
		{ error: 'Search index could not be rebuilt', isComplete: false },
		'btn-scan-again'
	]
])('lists the passwords not kept when the import %s', (_, outcome, button) => {
	Object.assign(sequence, outcome);
	render(ImportView, {
		src: 'http://192.0.2.7:7000/download/db',
		onComplete: () => {},
		onScanAgain: () => {}
	});
	expect(screen.getByTestId(button)).toBeTruthy();
	expect(screen.getByTestId('password-not-kept').textContent).toMatch(/nas\/music\s*:\s*Secret store locked/);
});
