// Which browse keys have a screen: the four sections and the collections; anything else is not found.
import { isHttpError } from '@sveltejs/kit';
import { expect, it } from 'vitest';
import { load } from './+page';

const run = (category: string) => load({ params: { category } } as Parameters<typeof load>[0]);

it.each(['personal', 'genre', 'rock', 'jazz-blues', 'offline', 'duplicates', 'latest-albums'])(
	'%s has a screen',
	(category) => {
		expect(run(category)).toEqual({ category });
	}
);

// The playlist card is shown but inert; jazz is no key (the genre is jazz-blues).
it.each(['jazz', 'playlist', 'recommended', 'missing-sources'])('%s is not found', (category) => {
	let thrown: unknown;
	try {
		run(category);
	} catch (error) {
		thrown = error;
	}
	expect(isHttpError(thrown) && [thrown.status, thrown.body.message]).toEqual([
		404,
		`Unknown browse category: ${category}`
	]);
});
