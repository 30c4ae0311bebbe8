// The search box's text moves between the results screen and home as typing and clearing go on.
import { expect, it } from 'vitest';
import { searchNavigation } from './search-navigation';

const at = (path: string) => new URL(path, 'app://localhost');

it.each([
	[
		'typing elsewhere opens the results as a new entry',
		'/app/browse',
		'abc',
		'/app/search?q=abc',
		false,
		false
	],
	['typing more replaces the results entry', '/app/search?q=abc', 'abcd', '/app/search?q=abcd', true, true],
	['other parameters are kept', '/app/import?src=x', 'abc', '/app/search?src=x&q=abc', false, false],
	['clearing on the results goes home, replacing the entry', '/app/search?q=abc', '', '/app', true, false],
	['home keeps no parameter of the results', '/app/search?src=x&q=abc', '', '/app', true, false]
])('%s', (_, from, text, href, replaceState, noScroll) => {
	expect(searchNavigation(at(from), text)).toEqual({ href, replaceState, noScroll });
});

it.each([
	['the text equals the current query', '/app/search?q=abc', 'abc'],
	['clearing away from the results', '/app/browse', '']
])('does nothing when %s', (_, from, text) => {
	expect(searchNavigation(at(from), text)).toBeUndefined();
});
