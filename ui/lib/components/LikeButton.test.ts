// The like button over a real (in-memory) database: toggling writes the like, and the heart follows it.
import 'fake-indexeddb/auto';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { isLiked, toggleLike } from '$lib/db/likes';
import { clearAllTables } from '$lib/db/whole';
import LikeButton from './LikeButton.svelte';

beforeEach(() => clearAllTables());

const heartFill = (button: HTMLElement) => button.querySelector('svg')!.getAttribute('fill');

describe.each(['medium', 'small'] as const)('at size %s', (size) => {
	it.each(['album', 'track'] as const)('toggles the like of a %s and shows it', async (type) => {
		render(LikeButton, { itemId: 'x-1', type, size });
		const button = await screen.findByRole('button', { name: 'Like' });
		expect(heartFill(button)).toBe('none');
		await fireEvent.click(button);
		await screen.findByRole('button', { name: 'Unlike' });
		expect(heartFill(button)).toBe('currentColor');
		expect(await isLiked({ itemId: 'x-1', type })).toBe(true);
		expect(await db.likes.count()).toBe(1);
		await fireEvent.click(button);
		await screen.findByRole('button', { name: 'Like' });
		expect(await db.likes.count()).toBe(0);
	});

	it('follows a like made elsewhere', async () => {
		render(LikeButton, { itemId: 'album-1', size });
		await screen.findByRole('button', { name: 'Like' });
		await toggleLike({ itemId: 'album-1', type: 'album' });
		await screen.findByRole('button', { name: 'Unlike' });
	});
});

it('re-reads the like when the item changes', async () => {
	await toggleLike({ itemId: 'album-2', type: 'album' });
	const { rerender } = render(LikeButton, { itemId: 'album-1' });
	await screen.findByRole('button', { name: 'Like' });
	await rerender({ itemId: 'album-2' });
	await screen.findByRole('button', { name: 'Unlike' });
});

it.each([
	['small', 0, 'btn btn-ghost btn-sm btn-square'],
	['medium', 1, 'w-12 h-12']
] as const)('at size %s inside a clickable row reaches the row %i times', async (size, rowClicks, look) => {
	const row = vi.fn();
	const host = document.createElement('div');
	host.addEventListener('click', row);
	document.body.append(host);
	render(LikeButton, { target: host, props: { itemId: 'track-1', type: 'track', size } });
	const button = await screen.findByRole('button', { name: 'Like' });
	expect(button.className).toContain(look);
	await fireEvent.click(button);
	await screen.findByRole('button', { name: 'Unlike' });
	expect(row).toHaveBeenCalledTimes(rowClicks);
	host.remove();
});
