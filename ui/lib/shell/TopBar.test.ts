// The top bar's network switch and background marks follow the page's state as it changes.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { DownloadQueue } from '$lib/playback';
import { clearRecommendationBuilding, markRecommendationBuilding } from '$lib/recommendations';
import { ConnectivityState, type Override } from '$lib/platform/connectivity.svelte';
import TopBar from './TopBar.svelte';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

const url = new URL('app://localhost/app');

afterEach(() => {
	ConnectivityState.isRawOnline = true;
	ConnectivityState.override = undefined;
	DownloadQueue.length = 0;
	localStorage.clear();
});

it.each([
	[true, undefined, 'Network: Online', undefined, false],
	[false, undefined, 'Network: Offline', undefined, true],
	[true, 'offline', 'Network: Online\nForced Offline', 'border-blue-500', false],
	[false, 'online', 'Network: Offline\nForced Online', 'border-orange-500', true]
] as [boolean, Override, string, string | undefined, boolean][])(
	'raw online %s with override %s: title %j, frame %s',
	(online, override, title, frame, struck) => {
		render(TopBar, { url });
		ConnectivityState.isRawOnline = online;
		ConnectivityState.override = override;
		flushSync();
		const toggle = screen.getByLabelText('Toggle Offline Mode');
		expect(toggle.getAttribute('title')).toBe(title);
		for (const colour of ['border-blue-500', 'border-orange-500'])
			expect(toggle.classList.contains(colour)).toBe(colour === frame);
		expect(toggle.querySelector('.fa-slash') !== null).toBe(struck);
	}
);

it('a click on the network switch steps the override', async () => {
	render(TopBar, { url });
	await fireEvent.click(screen.getByLabelText('Toggle Offline Mode'));
	expect(ConnectivityState.override).toBe('offline');
});

it('queued downloads show the download mark, linking to the queue', () => {
	render(TopBar, { url });
	expect(screen.queryByTitle('Download in progress...')).toBeNull();
	DownloadQueue.push({ albumId: 'a', tracks: [], progress: 0 });
	flushSync();
	const mark = screen.getByTitle('Download in progress...');
	expect(mark.getAttribute('href')).toBe('/app/download');
	expect(mark.querySelector('svg')).not.toBeNull();
});

it('shows the recommendation mark until every album build has ended', () => {
	render(TopBar, { url });
	const mark = () => screen.queryByTitle('Building recommendations...');
	markRecommendationBuilding('a1');
	markRecommendationBuilding('a2');
	flushSync();
	expect(mark()?.querySelector('.fa-wand-magic-sparkles.animate-pulse')).not.toBeNull();
	clearRecommendationBuilding('a1');
	flushSync();
	expect(mark()).not.toBeNull();
	clearRecommendationBuilding('a2');
	flushSync();
	expect(mark()).toBeNull();
});
