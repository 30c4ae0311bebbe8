// The theme chooser and the advanced settings as rendered: which grids each mode shows, the chosen theme,
// the history fields showing what was kept, and the blocks that follow their flags.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { FeatureSettings } from '$lib/platform/features.svelte';
import { ThemeStore } from '$lib/platform/theme.svelte';
import AdvancedPage from './advanced/+page.svelte';
import ThemeChooser from './ThemeChooser.svelte';

afterEach(() => {
	localStorage.clear();
	Object.assign(ThemeStore, { mode: 'auto', favLight: 'bumblebee', favDark: 'night' });
	Object.assign(FeatureSettings.playbackHistory, { enabled: true, threshold: 40, maxEntries: 20000 });
	Object.assign(FeatureSettings.musicbrainz, { enabled: true, flow: 'manual' });
});

describe('theme chooser', () => {
	it.each([
		['auto', true, true],
		['light', true, false],
		['dark', false, true]
	])('mode %s shows the light grid: %s, the dark grid: %s', async (mode, light, dark) => {
		render(ThemeChooser);
		await fireEvent.click(screen.getByTestId(`theme-mode-${mode}`));
		expect(ThemeStore.mode).toBe(mode);
		expect(screen.getByTestId(`theme-mode-${mode}`).className).toContain('btn-primary');
		expect(screen.queryByTestId('theme-grid-light') !== null).toBe(light);
		expect(screen.queryByTestId('theme-grid-dark') !== null).toBe(dark);
	});

	it('marks the preferred themes and changes them on a click; a theme not offered marks none', async () => {
		ThemeStore.favDark = 'dracula';
		render(ThemeChooser);
		expect(screen.getByTestId('theme-bumblebee').getAttribute('aria-pressed')).toBe('true');
		expect(
			screen.getAllByRole('button', { pressed: true }).map((button) => button.textContent?.trim())
		).toEqual(['AUTO', 'bumblebee']);
		await fireEvent.click(screen.getByTestId('theme-synthwave'));
		expect(ThemeStore.favDark).toBe('synthwave');
		expect(screen.getByTestId('theme-synthwave').className).toContain('btn-active');
	});
});

describe('advanced settings', () => {
	it('a history field shows the kept value after its change, even when the stored one is unchanged', async () => {
		FeatureSettings.playbackHistory.threshold = 100;
		render(AdvancedPage);
		const threshold = screen.getByTestId('history-threshold') as HTMLInputElement;
		threshold.value = '150';
		await fireEvent.change(threshold);
		expect(threshold.value).toBe('100');
		expect(JSON.parse(localStorage.getItem('features')!).playbackHistory.threshold).toBe(100);
	});

	it('turning a flag off hides its block; on again shows the stored values unchanged', async () => {
		FeatureSettings.playbackHistory.maxEntries = 5000;
		render(AdvancedPage);
		await fireEvent.click(screen.getByTestId('toggle-playback-history'));
		expect(FeatureSettings.playbackHistory.enabled).toBe(false);
		expect(screen.queryByTestId('history-maxEntries')).toBeNull();
		await fireEvent.click(screen.getByTestId('toggle-musicbrainz'));
		expect(screen.queryByTestId('mb-flow-manual')).toBeNull();

		await fireEvent.click(screen.getByTestId('toggle-playback-history'));
		expect((screen.getByTestId('history-maxEntries') as HTMLInputElement).value).toBe('5000');
		expect(JSON.parse(localStorage.getItem('features')!)).toEqual({
			playbackHistory: { enabled: true, threshold: 40, maxEntries: 5000 },
			musicbrainz: { enabled: false, flow: 'manual' }
		});
	});

	it('the flow choice stores "automatic" and shows it chosen', async () => {
		render(AdvancedPage);
		await fireEvent.click(screen.getByTestId('mb-flow-automatic'));
		flushSync();
		expect(FeatureSettings.musicbrainz.flow).toBe('automatic');
		expect((screen.getByTestId('mb-flow-automatic') as HTMLInputElement).checked).toBe(true);
		expect((screen.getByTestId('mb-flow-manual') as HTMLInputElement).checked).toBe(false);
	});
});
