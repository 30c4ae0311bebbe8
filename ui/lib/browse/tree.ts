// The fixed tree of browse sections and their entries, built anew on each call so that texts follow the
// locale and the personal section's library links follow the registry.
import { listLibraries } from '$lib/db/library-registry.svelte';
import { texts } from '$lib/i18n/index.svelte';
import type { Edition } from '$lib/i18n/en';

export interface BrowseEntry {
	name: string;
	color: string;
	path: string;
	disabled?: boolean;
	subtitle?: string;
	testId?: string;
}

export interface BrowseSection {
	id: SectionKey;
	name: string;
	primary: BrowseEntry[];
	secondary: BrowseEntry[];
}

type Browse = Edition['browse'];

interface EntrySpec {
	key: string;
	text: (t: Browse) => string;
	stops: string;
	disabled?: boolean;
	subtitle?: (t: Browse) => string;
}

const sectionKeys = ['personal', 'organize', 'format', 'genre'] as const;
type SectionKey = (typeof sectionKeys)[number];

const sectionStops: Record<SectionKey, string> = {
	personal: 'from-blue-500 to-cyan-700',
	organize: 'from-orange-500 to-red-700',
	format: 'from-emerald-500 to-teal-700',
	genre: 'from-fuchsia-500 to-violet-700'
};

const primaryEntries: Record<SectionKey, EntrySpec[]> = {
	personal: [
		{ key: 'offline', text: (t) => t.groups.offline, stops: 'from-blue-500 to-indigo-600' },
		{ key: 'liked', text: (t) => t.groups.liked, stops: 'from-rose-500 to-pink-600' },
		{ key: 'listen-later', text: (t) => t.groups.listen_later, stops: 'from-emerald-500 to-teal-600' },
		{ key: 'latest-albums', text: (t) => t.groups.latest_added, stops: 'from-cyan-500 to-blue-700' },
		{
			key: 'playlist',
			text: (t) => t.groups.playlist,
			stops: 'from-slate-400 to-gray-500',
			disabled: true,
			subtitle: (t) => t.groups.coming_soon
		}
	],
	organize: [
		{ key: 'missing-mbid', text: (t) => t.groups.missing_mbid, stops: 'from-amber-500 to-orange-600' },
		{ key: 'duplicates', text: (t) => t.groups.duplicates, stops: 'from-yellow-500 to-amber-600' },
		{
			key: 'folder-duplicates',
			text: (t) => t.groups.folder_duplicates,
			stops: 'from-amber-600 to-orange-700'
		},
		{ key: 'incomplete-lps', text: (t) => t.groups.incomplete_lps, stops: 'from-violet-500 to-purple-600' },
		{ key: 'sync-failed', text: (t) => t.groups.sync_failed, stops: 'from-red-500 to-rose-600' },
		{ key: 'missing-sources', text: (t) => t.groups.missing_sources, stops: 'from-red-700 to-rose-900' }
	],
	format: [
		{ key: 'lps', text: (t) => t.formats.lps, stops: 'from-slate-500 to-gray-700' },
		{ key: 'eps', text: (t) => t.formats.eps, stops: 'from-zinc-500 to-stone-600' },
		{ key: 'box-sets', text: (t) => t.formats.box_sets, stops: 'from-teal-500 to-cyan-700' },
		{ key: 'vinyl', text: (t) => t.formats.vinyl, stops: 'from-zinc-700 to-neutral-950' }
	],
	genre: [
		{ key: 'classical', text: (t) => t.genres.classical, stops: 'from-stone-400 to-stone-600' },
		{ key: 'rock', text: (t) => t.genres.rock, stops: 'from-red-600 to-rose-800' },
		{ key: 'pop', text: (t) => t.genres.pop, stops: 'from-pink-400 to-fuchsia-600' },
		{ key: 'electronic', text: (t) => t.genres.electronic, stops: 'from-cyan-500 to-blue-700' },
		{ key: 'jazz-blues', text: (t) => t.genres.jazz_blues, stops: 'from-yellow-600 to-amber-800' },
		{ key: 'hip-hop-rnb', text: (t) => t.genres.hip_hop_rnb, stops: 'from-violet-500 to-purple-700' },
		{ key: 'folk-world', text: (t) => t.genres.folk_world, stops: 'from-lime-600 to-green-800' },
		{ key: 'stage-screen', text: (t) => t.genres.stage_screen, stops: 'from-orange-500 to-red-700' },
		{
			key: 'childrens-religious',
			text: (t) => t.genres.childrens_religious,
			stops: 'from-sky-400 to-indigo-600'
		},
		{ key: 'non-music', text: (t) => t.genres.non_music, stops: 'from-neutral-500 to-neutral-700' }
	]
};

const formatTypeEntries: EntrySpec[] = [
	{ key: 'studio', text: (t) => t.types.studio, stops: 'from-indigo-500 to-blue-700' },
	{ key: 'live', text: (t) => t.types.live, stops: 'from-red-500 to-rose-700' },
	{ key: 'compilations', text: (t) => t.types.compilations, stops: 'from-orange-500 to-amber-600' },
	{ key: 'collections', text: (t) => t.types.collections, stops: 'from-lime-500 to-green-700' },
	{ key: 'soundtracks', text: (t) => t.types.soundtracks, stops: 'from-pink-500 to-rose-600' },
	{ key: 'dj-mixes', text: (t) => t.types.dj_mixes, stops: 'from-violet-500 to-purple-700' },
	{ key: 'remix-albums', text: (t) => t.types.remix_albums, stops: 'from-fuchsia-500 to-pink-600' },
	{ key: 'rock-operas', text: (t) => t.types.rock_operas, stops: 'from-amber-500 to-yellow-700' },
	{ key: 'audiobooks', text: (t) => t.types.audiobooks, stops: 'from-stone-500 to-neutral-700' },
	{ key: 'interviews', text: (t) => t.types.interviews, stops: 'from-sky-500 to-blue-600' },
	{ key: 'demos', text: (t) => t.types.demos, stops: 'from-emerald-500 to-teal-600' }
];

/** Screens of other subsystems that sit under a section without a card of their own. */
const extraChildren: Partial<Record<SectionKey, string[]>> = { personal: ['recommended'] };

const parentOf = new Map<string, SectionKey>(
	sectionKeys.flatMap((section) => {
		const keys = [
			...primaryEntries[section].map((entry) => entry.key),
			...(section === 'format' ? formatTypeEntries.map((entry) => entry.key) : []),
			...(extraChildren[section] ?? [])
		];
		// The playlist card is inert and no screen sits under it, so it has no parent to return to.
		return keys.filter((key) => key !== 'playlist').map((key) => [key, section] as const);
	})
);

const gradient = (stops: string) => `bg-gradient-to-br ${stops}`;
const browsePath = (key: string) => `/app/browse/${key}`;

function entryOf(spec: EntrySpec, t: Browse): BrowseEntry {
	const entry: BrowseEntry = { name: spec.text(t), color: gradient(spec.stops), path: browsePath(spec.key) };
	if (spec.disabled) entry.disabled = true;
	if (spec.subtitle) entry.subtitle = spec.subtitle(t);
	return entry;
}

function libraryEntries(): BrowseEntry[] {
	return listLibraries({ disabled: false }).map((library) => ({
		name: library.friendlyName ?? '',
		testId: `library-${library.libraryId}`,
		color: 'bg-base-200',
		path: `/app/browse/library/${library.libraryId}`
	}));
}

export function isBrowseSection(key: string): key is SectionKey {
	return (sectionKeys as readonly string[]).includes(key);
}

export function browseSections(): BrowseEntry[] {
	const t = texts().browse;
	return sectionKeys.map((key) => ({
		name: t.sections[key],
		color: gradient(sectionStops[key]),
		path: browsePath(key)
	}));
}

export function getBrowseSection(key: string): BrowseSection | undefined {
	if (!isBrowseSection(key)) return undefined;
	const t = texts().browse;
	const secondary =
		key === 'personal'
			? libraryEntries()
			: key === 'format'
				? formatTypeEntries.map((spec) => entryOf(spec, t))
				: [];
	return {
		id: key,
		name: t.sections[key],
		primary: primaryEntries[key].map((spec) => entryOf(spec, t)),
		secondary
	};
}

export function browseParentPath(key: string): string {
	const parent = parentOf.get(key);
	if (!parent) throw new Error(`CRITICAL | Unknown browse category parent | ${key}`);
	return browsePath(parent);
}
