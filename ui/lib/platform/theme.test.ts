// Theme selection: the stored choice, the desktop scheme and what data-theme becomes.
import themeOrder from 'daisyui/functions/themeOrder';
import { readFileSync } from 'node:fs';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { appliedTheme, darkThemes, lightThemes, startThemeStore, ThemeStore } from './theme.svelte';

/** A colour-scheme query whose match the test can switch, like the desktop portal does. */
function desktopScheme(dark: boolean) {
	const listeners = new Set<(e: MediaQueryListEvent) => void>();
	const media = {
		matches: dark,
		addEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.add(l),
		removeEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.delete(l)
	} as unknown as MediaQueryList;
	const switchTo = (nowDark: boolean) => {
		(media as { matches: boolean }).matches = nowDark;
		listeners.forEach((l) => l({ matches: nowDark } as MediaQueryListEvent));
	};
	return { media, switchTo, listeners };
}

let stop: (() => void) | undefined;
const root = document.documentElement;
const start = (dark: boolean, stored: Record<string, string> = {}) => {
	for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
	const desktop = desktopScheme(dark);
	stop = startThemeStore(root, desktop.media);
	flushSync();
	return desktop;
};
const theme = () => root.getAttribute('data-theme');
const storedKeys = () =>
	['theme-mode', 'theme-fav-light', 'theme-fav-dark'].map((k) => localStorage.getItem(k));

afterEach(() => {
	stop?.();
	localStorage.clear();
	root.removeAttribute('data-theme');
});

describe('appliedTheme', () => {
	it.each([
		['auto', 'light', 'bumblebee'],
		['auto', 'dark', 'night'],
		['light', 'dark', 'bumblebee'],
		['dark', 'light', 'night'],
		['sepia', 'dark', 'bumblebee']
	])('mode %s on a %s desktop applies %s', (mode, system, applied) => {
		expect(appliedTheme({ mode, system, favLight: 'bumblebee', favDark: 'night' } as never)).toBe(applied);
	});
});

describe('startThemeStore', () => {
	it('applies night on a dark desktop at first start and stores the three defaults', () => {
		start(true);
		expect(theme()).toBe('night');
		expect(storedKeys()).toEqual(['auto', 'bumblebee', 'night']);
	});

	it('follows the desktop at once in automatic mode', () => {
		const desktop = start(false, { 'theme-fav-light': 'nord', 'theme-fav-dark': 'dim' });
		expect(theme()).toBe('nord');
		desktop.switchTo(true);
		expect(theme()).toBe('dim');
		desktop.switchTo(false);
		expect(theme()).toBe('nord');
	});

	it('keeps the light theme in light mode whatever the desktop does', () => {
		const desktop = start(true, { 'theme-mode': 'light' });
		expect(theme()).toBe('bumblebee');
		desktop.switchTo(false);
		desktop.switchTo(true);
		flushSync();
		expect(theme()).toBe('bumblebee');
	});

	it.each([
		['a theme that is not offered', { 'theme-mode': 'dark', 'theme-fav-dark': 'dracula' }, 'dracula'],
		['an unknown theme name', { 'theme-mode': 'dark', 'theme-fav-dark': 'nope' }, 'nope'],
		['an empty mode', { 'theme-mode': '', 'theme-fav-light': 'winter' }, 'winter']
	])('applies %s as stored', (_, stored, applied) => {
		start(false, stored);
		expect(theme()).toBe(applied);
	});

	it('applies and stores a change made by a screen', () => {
		start(false);
		ThemeStore.mode = 'dark';
		ThemeStore.favDark = 'sunset';
		flushSync();
		expect(theme()).toBe('sunset');
		expect(storedKeys()).toEqual(['dark', 'bumblebee', 'sunset']);
	});

	it('stops following the desktop when stopped', () => {
		const desktop = start(false);
		stop!();
		stop = undefined;
		expect(desktop.listeners.size).toBe(0);
	});
});

describe('offered themes', () => {
	it('offers six light and eight dark themes', () => {
		expect(lightThemes).toEqual(['bumblebee', 'cupcake', 'light', 'pastel', 'nord', 'winter']);
		expect(darkThemes).toEqual(['abyss', 'coffee', 'dark', 'dim', 'forest', 'night', 'sunset', 'synthwave']);
	});

	it('offers only themes of the stylesheet set of 35, which the stylesheet includes in full', () => {
		expect(themeOrder).toHaveLength(35);
		expect([...lightThemes, ...darkThemes].filter((t) => !themeOrder.includes(t))).toEqual([]);
		expect(readFileSync('ui/app.css', 'utf8')).toMatch(/themes:\s*all;/);
	});
});
