// The dock's two renderings: which items each shows with the history feature on or off, the active item,
// and where a click leads.
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { updateFeature } from '$lib/platform/features.svelte';
import Dock from './Dock.svelte';

const { goto, page } = vi.hoisted(() => ({ goto: vi.fn(), page: { url: new URL('app://localhost/app') } }));
vi.mock('$app/navigation', () => ({ goto }));
vi.mock('$app/state', () => ({ page }));

afterEach(() => {
	updateFeature('playbackHistory', { enabled: true });
	page.url = new URL('app://localhost/app');
	goto.mockClear();
	localStorage.clear();
});

const labels = (testId: string) =>
	within(screen.getByTestId(testId))
		.getAllByRole('button')
		.map((button) => button.textContent?.trim());

it.each([
	[
		true,
		['Home', 'Browse', 'Queue', 'Libraries', 'Settings'],
		['Home', 'Browse', 'Queue', 'History', 'Libraries', 'Settings']
	],
	[
		false,
		['Home', 'Browse', 'Queue', 'Libraries', 'Settings'],
		['Home', 'Browse', 'Queue', 'Libraries', 'Settings']
	]
])('with the history feature %s the narrow dock shows %j and the wide one %j', (enabled, narrow, wide) => {
	updateFeature('playbackHistory', { enabled });
	render(Dock);
	expect(labels('dock-narrow')).toEqual(narrow);
	expect(labels('dock-wide')).toEqual(wide);
});

const keys = ['home', 'browse', 'queue', 'history', 'libraries', 'settings'];

it.each([
	['/app', 'home'],
	['/app/browse', 'browse'],
	['/app/browse/liked', undefined]
])('on %s the active item is %s, in both renderings', (pathname, active) => {
	page.url = new URL(`app://localhost${pathname}`);
	render(Dock);
	for (const key of keys) {
		if (key !== 'history')
			expect(screen.getByTestId(`dock-${key}`).classList.contains('dock-active')).toBe(key === active);
		expect(screen.getByTestId(`dock-wide-${key}`).classList.contains('btn-active')).toBe(key === active);
	}
});

it.each([
	['dock-browse', '/app/browse'],
	['dock-wide-settings', '/app/settings'],
	['dock-home', '/app']
])('a click on %s away from home goes to %s', async (testId, pathname) => {
	page.url = new URL('app://localhost/app/queue');
	render(Dock);
	await fireEvent.click(screen.getByTestId(testId));
	expect(goto).toHaveBeenCalledWith(pathname);
});

it('Home on the home screen asks the search box for the focus instead', async () => {
	const asked = vi.fn();
	window.addEventListener('focus-search', asked);
	render(Dock);
	await fireEvent.click(screen.getByTestId('dock-home'));
	expect(asked).toHaveBeenCalledOnce();
	expect(goto).not.toHaveBeenCalled();
	window.removeEventListener('focus-search', asked);
});
