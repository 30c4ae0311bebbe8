// The root layout applies the stored theme when it mounts and keeps the document language on the locale.
import { render } from '@testing-library/svelte';
import { createRawSnippet, flushSync } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { setLocale } from '$lib/i18n/index.svelte';
import Layout from './+layout.svelte';

const children = createRawSnippet(() => ({ render: () => '<p>child</p>' }));
const root = document.documentElement;

afterEach(() => {
	localStorage.clear();
	vi.unstubAllGlobals();
	root.removeAttribute('data-theme');
});

it.each([
	['a stored dark mode on a light desktop', { 'theme-mode': 'dark', 'theme-fav-dark': 'dim' }, false, 'dim'],
	['nothing stored on a dark desktop', {}, true, 'night'],
	['nothing stored on a light desktop', {}, false, 'bumblebee']
])('applies the theme with %s', (_, stored, dark, theme) => {
	for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
	vi.stubGlobal('matchMedia', () => ({ matches: dark, addEventListener() {}, removeEventListener() {} }));
	const { getByText, unmount } = render(Layout, { children });
	expect(getByText('child')).toBeTruthy();
	expect(root.getAttribute('data-theme')).toBe(theme);
	unmount();
});

it.each([
	['it', 'it'],
	['en', 'en'],
	['fr', 'en'],
	['', 'en']
])('with the locale %j the document language is %s', (locale, lang) => {
	vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
	const { unmount } = render(Layout, { children });
	setLocale(locale);
	flushSync();
	expect(root.lang).toBe(lang);
	unmount();
});
