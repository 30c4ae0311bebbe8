// The cover view's reload rule: a new album id or refresh key loads again, late results of an earlier load
// never show, and every in-memory image it made is released.
import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { AlbumRecord } from '$lib/db/records';
import AlbumCover from './AlbumCover.svelte';

const loadCover = vi.hoisted(() => vi.fn());
vi.mock('$lib/covers', () => ({ loadCover }));

function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((done) => (resolve = done));
	return { promise, resolve };
}

const album = (albumId: string, title = 'T') => ({ albumId, title }) as AlbumRecord;
const revoked: string[] = [];
const shown = () => screen.queryByRole('img')?.getAttribute('src');

beforeEach(() => {
	revoked.length = 0;
	URL.revokeObjectURL = (url: string) => void revoked.push(url);
});
afterEach(() => loadCover.mockReset());

it('loads again for a new album id or refresh key, not for other album edits', async () => {
	loadCover.mockResolvedValue(undefined);
	const view = render(AlbumCover, { album: album('a') });
	await view.rerender({ album: album('a', 'Renamed') });
	await view.rerender({ album: album('a', 'Renamed'), refreshKey: 1 });
	await view.rerender({ album: album('b'), refreshKey: 1 });
	expect(loadCover.mock.calls.map(([target]) => target.albumId)).toEqual(['a', 'a', 'b']);
});

it('shows only the latest load and releases every image it was handed', async () => {
	const first = deferred<string | undefined>();
	const second = deferred<string | undefined>();
	loadCover.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
	const view = render(AlbumCover, { album: album('a') });
	await view.rerender({ album: album('b') });

	second.resolve('blob:b');
	await tick();
	expect(shown()).toBe('blob:b');
	first.resolve('blob:a');
	await tick();
	expect(shown()).toBe('blob:b');
	expect(revoked).toEqual(['blob:a']);

	view.unmount();
	expect(revoked).toEqual(['blob:a', 'blob:b']);
});

it.each([
	['the download starts', true, 'Downloading...'],
	['nothing is known yet', false, null]
])('while %s the box shimmers', async (_, downloading, overlay) => {
	loadCover.mockImplementation((_album, { onDownloading }) => {
		if (downloading) onDownloading();
		return new Promise(() => {});
	});
	const { container } = render(AlbumCover, { album: album('a') });
	await tick();
	const box = container.firstElementChild as HTMLElement;
	expect(box.classList).toContain('skeleton');
	expect(box.classList).toContain('z-30');
	expect(screen.queryByText('Downloading...')?.textContent ?? null).toBe(overlay);
});

it('shows the placeholder when there is no cover', async () => {
	loadCover.mockResolvedValue(undefined);
	const { container } = render(AlbumCover, { album: album('a') });
	await tick();
	expect(screen.getByRole('img').getAttribute('alt')).toBe('Missing');
	expect(shown()).toBe('/default-album-cover-250.png');
	expect(container.firstElementChild?.classList).not.toContain('skeleton');
});
