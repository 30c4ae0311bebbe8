// The mini player: what plays now opens the full player, and the player record is stored every 5 s while
// the bar is shown, never after it went.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { PlayerState, PlayQueue } from '$lib/playback';
import PlayerBar from './PlayerBar.svelte';

const { goto } = vi.hoisted(() => ({ goto: vi.fn() }));
vi.mock('$app/navigation', () => ({ goto }));

beforeEach(() => {
	vi.useFakeTimers();
	PlayQueue.push({ trackId: 't1', index: 0, title: 'Song', artist: 'Artist' });
	PlayerState.currentTrack = 0;
});
afterEach(() => {
	vi.useRealTimers();
	PlayQueue.length = 0;
	PlayerState.currentTrack = -1;
	PlayerState.volume = 100;
	goto.mockClear();
	localStorage.clear();
});

const stored = () => JSON.parse(localStorage.getItem('player') ?? 'null');

it('shows the current entry', () => {
	render(PlayerBar);
	expect(screen.getByTestId('now-playing').textContent).toContain('Song');
	expect(screen.getByTestId('now-playing').textContent).toContain('Artist');
});

it.each([
	['a click', (target: HTMLElement) => fireEvent.click(target)],
	['Enter', (target: HTMLElement) => fireEvent.keyDown(target, { key: 'Enter' })],
	['Space', (target: HTMLElement) => fireEvent.keyDown(target, { key: ' ' })]
])('%s on what plays now opens the full player', async (_, act) => {
	render(PlayerBar);
	await act(screen.getByTestId('now-playing'));
	expect(goto).toHaveBeenCalledWith('/app/player');
});

it('stores the player record every 5 s while shown, and not once it is gone', () => {
	const { unmount } = render(PlayerBar);
	vi.advanceTimersByTime(4999);
	expect(stored()).toBeNull();
	PlayerState.volume = 42;
	vi.advanceTimersByTime(1);
	expect(stored()).toEqual(JSON.parse(JSON.stringify(PlayerState)));
	expect(stored().volume).toBe(42);
	unmount();
	localStorage.removeItem('player');
	vi.advanceTimersByTime(10000);
	expect(stored()).toBeNull();
});
