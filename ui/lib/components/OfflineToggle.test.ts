// The album's offline button: its four states from the download queue and the offline mark, and whether it
// may be pressed while the album's library is out of reach.
import 'fake-indexeddb/auto';
import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { clearAllTables } from '$lib/db/whole';
import { DownloadQueue } from '$lib/playback/downloads.svelte';
import { markOffline } from '$lib/playback/offline-marks.svelte';
import OfflineToggle from './OfflineToggle.svelte';

beforeEach(() => clearAllTables());
afterEach(() => {
	cleanup();
	DownloadQueue.length = 0;
});

const button = () => screen.getByRole('button', { name: 'Toggle Offline' }) as HTMLButtonElement;
const settled = async (state: string) => {
	for (let i = 0; i < 100 && button().dataset.offlineState !== state; i++)
		await new Promise((r) => setTimeout(r, 10));
	return button();
};

it.each([
	{ queued: undefined, marked: false, state: 'no', online: true, disabled: false },
	{ queued: undefined, marked: false, state: 'no', online: false, disabled: true },
	{ queued: undefined, marked: true, state: 'yes', online: false, disabled: false },
	{ queued: 0, marked: true, state: 'queue', online: true, disabled: false },
	{ queued: 100, marked: false, state: 'queue', online: false, disabled: true },
	{ queued: 40, marked: false, state: 'active', online: true, disabled: false }
])(
	'queued at $queued %, marked $marked: $state, disabled $disabled while online is $online',
	async ({ queued, marked, state, online, disabled }) => {
		if (marked) await markOffline({ itemId: 'a1', type: 'album' });
		if (queued !== undefined) DownloadQueue.push({ albumId: 'a1', tracks: [], progress: queued });
		render(OfflineToggle, { albumId: 'a1', tracks: [], isOnline: online });
		const shown = await settled(state);
		expect([shown.dataset.offlineState, shown.disabled]).toEqual([state, disabled]);
		if (state === 'active') expect(shown.textContent?.trim()).toBe('40%');
	}
);
