// The status dot's halo: a few beats when it appears and when the user comes back, none while the window
// is hidden or unfocused, and none left running once the beats have ended.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import PulsingDot from './PulsingDot.svelte';

let focused = true;
let visibility: DocumentVisibilityState = 'visible';
beforeEach(() => {
	vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
	vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
	window.dispatchEvent(new Event('focus'));
});
afterEach(() => {
	focused = true;
	visibility = 'visible';
	window.dispatchEvent(new Event('focus'));
	vi.restoreAllMocks();
});

const halo = () => screen.queryByTestId('pulse-halo');

function leaveAndReturn(leave: () => void, back: () => void) {
	leave();
	flushSync();
	expect(halo(), 'while the window is left').toBeNull();
	back();
	flushSync();
	expect(halo(), 'once the user is back').not.toBeNull();
}

it('pulses when it appears and rests once its beats have ended', async () => {
	render(PulsingDot, { testId: 'dot' });
	expect(screen.getByTestId('dot')).toBeTruthy();
	expect(halo()).not.toBeNull();
	await fireEvent.animationEnd(halo()!);
	expect(halo()).toBeNull();
});

it.each([
	[
		'unfocused',
		() => ((focused = false), window.dispatchEvent(new Event('blur'))),
		() => ((focused = true), window.dispatchEvent(new Event('focus')))
	],
	[
		'hidden',
		() => ((visibility = 'hidden'), document.dispatchEvent(new Event('visibilitychange'))),
		() => ((visibility = 'visible'), document.dispatchEvent(new Event('visibilitychange')))
	]
])('has no halo while the window is %s, and pulses again when the user is back', async (_, leave, back) => {
	render(PulsingDot);
	await fireEvent.animationEnd(halo()!);
	leaveAndReturn(leave, back);
	leaveAndReturn(leave, back);
});
