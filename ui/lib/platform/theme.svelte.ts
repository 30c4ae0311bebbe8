// The theme choice: a mode and a preferred light and dark theme, applied as the root element's data-theme.
import { onMount } from 'svelte';

export const lightThemes = Object.freeze(['bumblebee', 'cupcake', 'light', 'pastel', 'nord', 'winter']);
export const darkThemes = Object.freeze([
	'abyss',
	'coffee',
	'dark',
	'dim',
	'forest',
	'night',
	'sunset',
	'synthwave'
]);

export type ThemeMode = 'auto' | 'light' | 'dark';
export type ColorScheme = 'light' | 'dark';

class Theme {
	mode: ThemeMode = $state('auto');
	favLight = $state('bumblebee');
	favDark = $state('night');
	system: ColorScheme = $state('light');
}

export const ThemeStore = new Theme();

const keys = { mode: 'theme-mode', favLight: 'theme-fav-light', favDark: 'theme-fav-dark' } as const;

/** The theme the choice names; the desktop scheme only counts in automatic mode. */
export function appliedTheme({ mode, favLight, favDark, system }: Theme): string {
	if (mode === 'auto') return system === 'dark' ? favDark : favLight;
	return mode === 'dark' ? favDark : favLight;
}

/** Loads the stored choice, follows the desktop scheme and applies and stores every change; returns the stop. */
export function startThemeStore(
	root: HTMLElement = document.documentElement,
	media: MediaQueryList = matchMedia('(prefers-color-scheme: dark)')
): () => void {
	const store = ThemeStore;
	// Stored values are taken as they are: a theme that is not offered still applies.
	store.mode = (localStorage.getItem(keys.mode) || 'auto') as ThemeMode;
	store.favLight = localStorage.getItem(keys.favLight) || 'bumblebee';
	store.favDark = localStorage.getItem(keys.favDark) || 'night';
	store.system = media.matches ? 'dark' : 'light';

	const apply = () => root.setAttribute('data-theme', appliedTheme(store));
	const onChange = (e: MediaQueryListEvent) => {
		store.system = e.matches ? 'dark' : 'light';
		if (store.mode === 'auto') apply();
	};
	media.addEventListener('change', onChange);
	apply();

	const stopEffect = $effect.root(() => {
		$effect(() => {
			apply();
			localStorage.setItem(keys.mode, store.mode);
			localStorage.setItem(keys.favLight, store.favLight);
			localStorage.setItem(keys.favDark, store.favDark);
		});
	});
	return () => {
		media.removeEventListener('change', onChange);
		stopEffect();
	};
}

/** Starts the store when the calling component mounts and stops it when the component goes away. */
export function initThemeStore(): Theme {
	onMount(() => startThemeStore());
	return ThemeStore;
}
