// The play queue and player record as they come back from local storage, and the current-track test.
import { beforeEach, describe, expect, it, vi } from 'vitest';

type PlayerModule = typeof import('./player.svelte');

/** A fresh module, loaded from what local storage holds now. */
async function loadPlayer(stored: Record<string, string | undefined> = {}): Promise<PlayerModule> {
	localStorage.clear();
	for (const [key, value] of Object.entries(stored))
		if (value !== undefined) localStorage.setItem(key, value);
	vi.resetModules();
	return import('./player.svelte');
}

const startValues = {
	forceControlsDisabled: false,
	currentTrack: -1,
	RelTime: '00:00',
	TrackDuration: '00:00',
	volume: 100
};

beforeEach(() => vi.useRealTimers());

describe('stored state', () => {
	it.each([
		{ name: 'nothing', stored: {}, queue: [], state: startValues },
		{
			name: 'a queue and a locked player record',
			stored: {
				queue: JSON.stringify([{ trackId: 't1', index: 0 }]),
				player: JSON.stringify({
					forceControlsDisabled: true,
					currentTrack: 0,
					RelTime: '00:01:02',
					volume: 40
				})
			},
			queue: [{ trackId: 't1', index: 0 }],
			state: { ...startValues, currentTrack: 0, RelTime: '00:01:02', volume: 40 }
		},
		{
			name: 'the index of a former, longer queue, as the last entry of the queue, from its start',
			stored: {
				queue: JSON.stringify(['b1', 'b2', 'b3', 'b4'].map((trackId, index) => ({ trackId, index }))),
				player: JSON.stringify({
					currentTrack: 6,
					RelTime: '00:02:00',
					TrackDuration: '00:04:10',
					volume: 40
				})
			},
			queue: ['b1', 'b2', 'b3', 'b4'].map((trackId, index) => ({ trackId, index })),
			state: { ...startValues, currentTrack: 3, volume: 40 }
		},
		{
			name: 'an index with no queue at all, as none',
			stored: { player: JSON.stringify({ currentTrack: 2, RelTime: '00:02:00', TrackDuration: '00:04:10' }) },
			queue: [],
			state: startValues
		},
		{
			name: 'values that are not JSON or not a list',
			stored: { queue: '{"trackId": "t1"}', player: 'not json' },
			queue: [],
			state: startValues
		}
	])('restores $name', async ({ stored, queue, state }) => {
		const { PlayQueue, PlayerState, isPlaying } = await loadPlayer(stored);
		expect($state.snapshot(PlayQueue)).toEqual(queue);
		expect($state.snapshot(PlayerState)).toEqual(state);
		expect(isPlaying()).toBe(false);
	});
});

describe('queue', () => {
	it('knows the current track only while an entry is current', async () => {
		const { PlayQueue, PlayerState, isCurrentTrack, hasNext, hasPrevious } = await loadPlayer();
		expect(isCurrentTrack('t1')).toBe(false);
		PlayQueue.push({ trackId: 't1', index: 0 }, { trackId: 't2', index: 1 });
		expect(isCurrentTrack('t1')).toBe(false);
		PlayerState.currentTrack = 1;
		expect([isCurrentTrack('t1'), isCurrentTrack('t2')]).toEqual([false, true]);
		expect([hasPrevious(), hasNext()]).toEqual([true, false]);
		PlayerState.currentTrack = 5;
		expect(isCurrentTrack('t2')).toBe(false);
	});

	it('keeps only the queue fields a track has, and saves half a second after the last change', async () => {
		vi.useFakeTimers();
		const { PlayQueue, toQueueEntry, scheduleQueueSave } = await loadPlayer();
		const entry = toQueueEntry(
			{ trackId: 't1', title: 'One', href: 'file:///m/1.flac', lyrics: 'la', duration: 0 },
			3
		);
		expect(entry).toEqual({ trackId: 't1', title: 'One', href: 'file:///m/1.flac', duration: 0, index: 3 });
		PlayQueue.push(entry);
		scheduleQueueSave();
		vi.advanceTimersByTime(499);
		expect(localStorage.getItem('queue')).toBeNull();
		vi.advanceTimersByTime(1);
		expect(JSON.parse(localStorage.getItem('queue')!)).toEqual([entry]);
	});
});
