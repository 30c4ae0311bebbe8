// The failed-imports and missing-sources rows as rendered: each form of a stored error, its copy, and an
// album's artist line with and without a year.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { album, folder } from '$lib/db/test-rows';
import FailedFolderRow from './ingest-failed/[libraryId]/FailedFolderRow.svelte';
import ResolutionAlbumRow from './missing-sources/ResolutionAlbumRow.svelte';

afterEach(() => {
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

describe('FailedFolderRow', () => {
	it.each([
		['Failed to open directory: Permission denied', 'Failed to open directory: Permission denied'],
		[new Error('No tracks could be read for album: x'), 'No tracks could be read for album: x'],
		[{}, 'Unknown error'],
		[undefined, 'Unknown error']
	])('shows the stored error %j as %j', (error, line) => {
		render(FailedFolderRow, {
			folder: folder('filesystem::lib-a::/m/x', { error: error as never }),
			libraryName: 'Home'
		});
		expect(screen.getByTestId('failed-folder-error').textContent?.trim()).toBe(line);
		expect(screen.getByTestId('failed-folder-source').textContent).toBe('filesystem::lib-a::/m/x');
	});

	it('lists the reason of each file of a folder none of whose files could be read', () => {
		const error = {
			message: 'No tracks could be read for album: x',
			files: [
				{ sourceRef: '/m/x/01.flac', message: 'End of stream' },
				{ sourceRef: '/m/x/02.flac', message: 'Unknown audio extension: .wv' }
			]
		};
		render(FailedFolderRow, { folder: folder('filesystem::lib-a::/m/x', { error }), libraryName: 'Home' });
		expect(screen.getByTestId('failed-folder-error').textContent?.trim()).toBe(error.message);
		expect(screen.getAllByTestId('failed-folder-file').map((line) => line.textContent)).toEqual([
			'01.flac: End of stream',
			'02.flac: Unknown audio extension: .wv'
		]);
	});

	it('copies a plain-text error as it is, and keeps the tooltip open 2 s after the first press', async () => {
		vi.useFakeTimers();
		const writeText = vi.fn(() => Promise.resolve());
		vi.stubGlobal('navigator', { clipboard: { writeText } });
		render(FailedFolderRow, {
			folder: folder('s', { error: 'SMB connect failed: refused' }),
			libraryName: 'Nas'
		});
		const button = screen.getByRole('button', { name: 'Copy error' });
		await fireEvent.click(button);
		vi.advanceTimersByTime(1500);
		await fireEvent.click(button);
		expect(writeText.mock.calls).toEqual([['SMB connect failed: refused'], ['SMB connect failed: refused']]);
		expect(button.parentElement!.className).toContain('tooltip-open');
		vi.advanceTimersByTime(500);
		await vi.waitFor(() => expect(button.parentElement!.className).not.toContain('tooltip-open'));
	});
});

describe('ResolutionAlbumRow', () => {
	it.each([
		[1999, 'Basalt Trio • 1999'],
		[undefined, 'Basalt Trio']
	])('year %s gives the line %j, with the status label and the album link', (year, line) => {
		render(ResolutionAlbumRow, {
			album: album('alb-1', {
				title: 'Deep Field',
				albumartist: 'Basalt Trio',
				year,
				resolutionStatus: 'manual-resolution-needed'
			})
		});
		expect(screen.getByTestId('resolution-album-artist').textContent?.replace(/\s+/g, ' ').trim()).toBe(line);
		expect(screen.getByRole('link', { name: 'Deep Field' }).getAttribute('href')).toBe('/app/album/alb-1');
		expect(screen.getByText('Needs manual resolution')).toBeTruthy();
	});
});
