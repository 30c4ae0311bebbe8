// Genre names to one of ten broad categories, with the remaining names kept as styles.

export const GENRE_CATEGORIES = [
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
] as const;
export type GenreCategory = (typeof GENRE_CATEGORIES)[number];

// The names of each category, as one list each.
const NAMES_BY_CATEGORY: Record<GenreCategory, string[]> = {
	classical:
		`classical, classica, opera, chamber, orchestral, symphony, concerto, baroque, renaissance, romantic, contemporary classical, choral, lieder`.split(
			', '
		),
	electronic:
		`electronic, elettronica, techno, house, trance, drum and bass, drum & bass, dnb, ambient, idm, electronica, dubstep, edm, dance, disco, electro, industrial, acid, garage, jungle, breakbeat, minimal, dj mix, club, synthpop, new age`.split(
			', '
		),
	'hip-hop-rnb': `hip-hop, hip hop, rap, r&b, rnb, rhythm and blues, soul, funk, neo soul, trap, grime`.split(
		', '
	),
	'jazz-blues': `jazz, blues, swing, bebop, fusion, acid jazz, bossa nova`.split(', '),
	rock: `rock, alternative, indie, punk, metal, heavy metal, hard rock, classic rock, progressive rock, prog, post-rock, grunge, emo, hardcore, alternative rock, indie rock, new wave, post-punk, gothic, psychedelic, krautrock, shoegaze, noise, stoner`.split(
		', '
	),
	pop: `pop, k-pop, j-pop, easy listening, adult contemporary, chanson`.split(', '),
	'folk-world':
		`folk, world, country, reggae, latin, african, afrobeat, cumbia, tango, flamenco, celtic, traditional, bluegrass, americana, roots, ska, dub`.split(
			', '
		),
	'stage-screen': `soundtrack, score, musical, theatre, stage & screen, film score, video game, anime`.split(
		', '
	),
	'childrens-religious': `children's, children, religious, gospel, christian, spiritual`.split(', '),
	'non-music': `spoken word, comedy, audiobook, speech, interview, podcast`.split(', ')
};

export const GENRE_CATEGORY_BY_NAME: ReadonlyMap<string, GenreCategory> = new Map(
	GENRE_CATEGORIES.flatMap((category) => NAMES_BY_CATEGORY[category].map((name) => [name, category] as const))
);

export const BROAD_GENRE_NAMES: ReadonlySet<string> = new Set(
	`classical, electronic, rock, pop, jazz, blues, hip-hop, hip hop, r&b, rnb, rap, folk, world, soundtrack, stage & screen, children's, religious, spoken word, non-music`.split(
		', '
	)
);

export type GenreValue = string | readonly (string | null | undefined)[] | null | undefined;

function genreNames(value: GenreValue): string[] {
	const list = typeof value === 'string' ? [value] : (value ?? []);
	return list.filter((name): name is string => !!name);
}

export function genreCategory(value: GenreValue): GenreCategory | undefined {
	if (typeof value === 'string' && (GENRE_CATEGORIES as readonly string[]).includes(value))
		return value as GenreCategory;
	for (const name of genreNames(value)) {
		const category = GENRE_CATEGORY_BY_NAME.get(name.toLowerCase());
		if (category) return category;
	}
	return undefined;
}

export function genreStyles(value: GenreValue): string[] {
	return genreNames(value).filter((name) => !BROAD_GENRE_NAMES.has(name.toLowerCase()));
}

export interface CountedName {
	name: string;
	count: number;
}

export interface MusicBrainzGenre {
	names: string[];
	genre?: GenreCategory;
	styles: string[];
}

function namesByCount(list: CountedName[]): string[] {
	// Array sort is stable: equal counts keep their order.
	return [...list].sort((a, b) => b.count - a.count).map(({ name }) => name);
}

/** The genres decide when one of them has a category; the tags only otherwise. */
export function genreFromMusicBrainz({
	genres,
	tags
}: {
	genres: CountedName[];
	tags: CountedName[];
}): MusicBrainzGenre {
	const genreNamesByCount = namesByCount(genres);
	const genre = genreCategory(genreNamesByCount);
	if (genre) return { names: genreNamesByCount, genre, styles: genreStyles(genreNamesByCount) };
	const names = namesByCount(tags);
	const tagGenre = genreCategory(names);
	return tagGenre ? { names, genre: tagGenre, styles: genreStyles(names) } : { names, styles: [] };
}
