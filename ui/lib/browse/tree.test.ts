// The browse tree: sections, their cards and links, texts per locale and the back links of keys.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { libraries, type LibraryRecord } from '$lib/db/library-registry.svelte';
import { setLocale } from '$lib/i18n/index.svelte';
import { BrowseCatalog } from './catalog';
import { browseParentPath, browseSections, getBrowseSection, isBrowseSection } from './tree';

function useLibraries(records: Partial<LibraryRecord>[]) {
	libraries.splice(0, libraries.length, ...(records as LibraryRecord[]));
}

beforeEach(() => setLocale('en'));
afterEach(() => useLibraries([]));

const lastSegment = (path: string) => path.split('/').at(-1);

describe('sections', () => {
	it('are four cards in order, each leading to its section', () => {
		expect(browseSections()).toEqual([
			{
				name: 'Personal',
				color: 'bg-gradient-to-br from-blue-500 to-cyan-700',
				path: '/app/browse/personal'
			},
			{
				name: 'Organize',
				color: 'bg-gradient-to-br from-orange-500 to-red-700',
				path: '/app/browse/organize'
			},
			{ name: 'Format', color: 'bg-gradient-to-br from-emerald-500 to-teal-700', path: '/app/browse/format' },
			{ name: 'Genre', color: 'bg-gradient-to-br from-fuchsia-500 to-violet-700', path: '/app/browse/genre' }
		]);
		expect(['personal', 'genre', 'jazz', 'liked'].map(isBrowseSection)).toEqual([true, true, false, false]);
		expect(getBrowseSection('jazz')).toBeUndefined();
	});

	it.each([
		['personal', ['offline', 'liked', 'listen-later', 'latest-albums', 'playlist'], 0],
		[
			'organize',
			['missing-mbid', 'duplicates', 'folder-duplicates', 'incomplete-lps', 'sync-failed', 'missing-sources'],
			0
		],
		['format', ['lps', 'eps', 'box-sets', 'vinyl'], 11],
		[
			'genre',
			[
				'classical',
				'rock',
				'pop',
				'electronic',
				'jazz-blues',
				'hip-hop-rnb',
				'folk-world',
				'stage-screen',
				'childrens-religious',
				'non-music'
			],
			0
		]
	])('%s has its cards and %s... and its link count', (key, cards, links) => {
		const section = getBrowseSection(key)!;
		expect(section.id).toBe(key);
		expect(section.primary.map((entry) => lastSegment(entry.path))).toEqual(cards);
		expect(section.secondary).toHaveLength(links);
		for (const entry of [...section.primary, ...section.secondary]) {
			expect(entry.color).toMatch(/^bg-gradient-to-br from-\S+ to-\S+$/);
		}
	});

	it('shows the playlist card dimmed with its subtitle, and every other card leads somewhere', () => {
		const cards = getBrowseSection('personal')!.primary;
		expect(cards.find((entry) => entry.path === '/app/browse/playlist')).toEqual({
			name: 'Playlist',
			color: 'bg-gradient-to-br from-slate-400 to-gray-500',
			path: '/app/browse/playlist',
			disabled: true,
			subtitle: '(coming soon)'
		});
		expect(cards.filter((entry) => entry.disabled)).toHaveLength(1);
	});

	it('links every enabled library in registry order, and a disabled one no more', () => {
		useLibraries([
			{
				libraryId: 'l2',
				type: 'dlna',
				enabled: true,
				friendlyName: 'Server',
				importedAt: '2024-01-02 10:00'
			},
			{
				libraryId: 'l1',
				type: 'filesystem',
				enabled: true,
				friendlyName: 'Music',
				importedAt: '2024-01-01 10:00'
			},
			{ libraryId: 'l3', type: 'smb', enabled: false, friendlyName: 'Share' }
		]);
		expect(getBrowseSection('personal')!.secondary).toEqual([
			{ name: 'Music', testId: 'library-l1', color: 'bg-base-200', path: '/app/browse/library/l1' },
			{ name: 'Server', testId: 'library-l2', color: 'bg-base-200', path: '/app/browse/library/l2' }
		]);
		libraries.find((library) => library.libraryId === 'l2')!.enabled = false;
		expect(getBrowseSection('personal')!.secondary.map((entry) => entry.testId)).toEqual(['library-l1']);
	});

	it('follows the locale each time it is built', () => {
		setLocale('it');
		expect(browseSections()[0].name).toBe('Personale');
		expect(getBrowseSection('format')!.primary[1].name).toBe('EP e Singoli');
		setLocale('en');
		expect(getBrowseSection('format')!.primary[1].name).toBe('EPs & Singles');
	});
});

describe('browseParentPath', () => {
	it.each([
		['offline', 'personal'],
		['liked', 'personal'],
		['listen-later', 'personal'],
		['recommended', 'personal'],
		['latest-albums', 'personal'],
		['missing-sources', 'organize'],
		['sync-failed', 'organize'],
		['dj-mixes', 'format'],
		['vinyl', 'format'],
		['non-music', 'genre']
	])('%s goes back to %s', (key, section) => {
		expect(browseParentPath(key)).toBe(`/app/browse/${section}`);
	});

	it('knows the parent of every collection', () => {
		for (const key of BrowseCatalog.keys()) expect(browseParentPath(key)).toMatch(/^\/app\/browse\/\w+$/);
	});

	it.each(['jazz', 'playlist', 'personal'])('has none for %s', (key) => {
		expect(() => browseParentPath(key)).toThrow(`CRITICAL | Unknown browse category parent | ${key}`);
	});
});
