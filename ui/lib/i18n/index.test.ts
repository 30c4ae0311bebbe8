// The dictionary: the locale chosen at load, the fallback to English, and the two editions' key sets.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { english } from './en';
import { italian } from './it';

afterEach(() => {
	localStorage.clear();
	vi.restoreAllMocks();
});

/** A fresh page load of the dictionary with the given stored locale and browser language. */
async function load({ stored, browser = 'en-US' }: { stored?: string; browser?: string | null }) {
	if (stored !== undefined) localStorage.setItem('locale', stored);
	const language = vi.spyOn(navigator, 'language', 'get');
	if (browser === null) {
		language.mockImplementation(() => {
			throw new Error('no language');
		});
	} else {
		language.mockReturnValue(browser);
	}
	vi.resetModules();
	return import('./index.svelte');
}

describe('the locale at load', () => {
	it.each([
		['nothing stored, browser it-IT', undefined, 'it-IT', 'it'],
		['nothing stored, browser de-DE', undefined, 'de-DE', 'en'],
		['nothing stored, no readable browser language', undefined, null, 'en'],
		['it stored, browser en-US', 'it', 'en-US', 'it'],
		['fr stored', 'fr', 'it-IT', 'fr'],
		['an empty text stored', '', 'it-IT', '']
	])('with %s is %j', async (_, stored, browser, locale) => {
		const dictionary = await load({ stored, browser });
		expect(dictionary.getLocale()).toBe(locale);
	});

	it('does not store the locale taken from the browser', async () => {
		await load({ browser: 'it-IT' });
		expect(localStorage.getItem('locale')).toBeNull();
	});

	it('offers English and Italian in this order', async () => {
		const { supportedLocales } = await load({});
		expect(supportedLocales).toEqual(['en', 'it']);
		expect(Object.isFrozen(supportedLocales)).toBe(true);
	});
});

describe('texts', () => {
	it('switches every text at once when the user picks Italian, and stores the choice', async () => {
		const { texts, setLocale, getLocale } = await load({});
		expect(texts().dock.browse).toBe('Browse');
		setLocale('it');
		expect(getLocale()).toBe('it');
		expect(localStorage.getItem('locale')).toBe('it');
		const { dock } = texts();
		expect([dock.browse, dock.queue, dock.libraries, dock.settings, dock.history]).toEqual([
			'Sfoglia',
			'Coda',
			'Librerie',
			'Impostazioni',
			'Cronologia'
		]);
	});

	it.each([
		['it', (t: typeof english) => t.library_detail.enrich, 'Enrich'],
		['it', (t: typeof english) => t.musicbrainz.url_apply, 'Apply'],
		['it', (t: typeof english) => t.browse.categories.eps, 'EP/Singoli'],
		['it', (t: typeof english) => t.operation_idle, 'Inattivo'],
		['it', (t: typeof english) => t.album.more, 'Più'],
		['it', (t: typeof english) => t.album.release, 'Release'],
		['it', (t: typeof english) => t.album.sources, 'Origini'],
		['it', (t: typeof english) => t.album.copy_debug_json, 'Copia JSON debug'],
		['it', (t: typeof english) => t.album.reingest_metadata, 'Rileggi metadati file'],
		['it', (t: typeof english) => t.album.enrich_metadata, 'Arricchisci da metadati MusicBrainz'],
		['fr', (t: typeof english) => t.dock.browse, 'Browse'],
		['fr', (t: typeof english) => t.browse.groups.liked, 'Favorites'],
		['', (t: typeof english) => t.welcome_badge.app_for, 'for']
	])('in %j reads %s', async (stored, read, text) => {
		const { texts } = await load({ stored });
		expect(read(texts())).toBe(text);
	});

	it.each([['en'], ['it']])('has no text for the category duplicates in %s', async (stored) => {
		const { texts } = await load({ stored });
		expect((texts().browse.categories as Record<string, string>).duplicates).toBeUndefined();
	});

	it('falls back per key when the Italian text is empty', async () => {
		const { texts } = await load({ stored: 'it' });
		const groups = (await import('./it')).italian.browse!.groups!;
		const saved = groups.liked;
		groups.liked = '';
		try {
			expect(texts().browse.groups.liked).toBe('Favorites');
		} finally {
			groups.liked = saved;
		}
	});
});

describe('the editions', () => {
	/** Every key path of an edition, such as "browse.groups.liked". */
	const paths = (tree: object, prefix = ''): string[] =>
		Object.entries(tree).flatMap(([key, value]) =>
			typeof value === 'object' ? paths(value, `${prefix}${key}.`) : [`${prefix}${key}`]
		);

	it('has the same keys in Italian except the nine English-only ones', () => {
		const missing = paths(english).filter((path) => !paths(italian).includes(path));
		expect(missing).toEqual([
			'musicbrainz.url_placeholder',
			'musicbrainz.url_status_checking',
			'musicbrainz.url_status_valid',
			'musicbrainz.url_status_invalid_format',
			'musicbrainz.url_status_not_found',
			'musicbrainz.url_status_check_failed',
			'musicbrainz.url_apply',
			'library_detail.enrich',
			'library_detail.enrich_hint'
		]);
		expect(paths(italian).filter((path) => !paths(english).includes(path))).toEqual([]);
	});

	it('keeps the groups in the same order in both editions', () => {
		expect(Object.keys(italian)).toEqual(Object.keys(english));
	});

	it('has no empty text in either edition', () => {
		const empty = (tree: object) =>
			paths(tree).filter((p) => p.split('.').reduce((t: any, k) => t[k], tree) === '');
		expect([...empty(english), ...empty(italian)]).toEqual([]);
	});

	it.each([
		['dock', 6],
		['welcome', 4],
		['welcome_ssdp', 10],
		['welcome_badge', 4],
		['home', 1],
		['search', 9],
		['album', 25],
		['artist', 1],
		['download', 3],
		['history', 2],
		['player', 2],
		['queue', 2],
		['settings', 4],
		['import', 6],
		['musicbrainz', 25],
		['libraries', 11],
		['library_manage', 3],
		['library_new', 5],
		['library_new_dlna', 1],
		['library_new_files', 14],
		['library_detail', 17],
		['browse', 88]
	])('the English group %s holds %i texts', (group, count) => {
		expect(paths((english as unknown as Record<string, object>)[group])).toHaveLength(count);
	});

	it('holds thirteen single texts', () => {
		expect(Object.values(english).filter((v) => typeof v === 'string')).toHaveLength(13);
	});
});
