// Uniform random picks for the home screen's random albums.

const maxRank = Number.MAX_SAFE_INTEGER;

export function randomSample<T>(items: T[], n = 6): T[] {
	if (n >= items.length) return [...items];
	return items
		.map((item) => ({ item, rank: Math.floor(Math.random() * (maxRank + 1)) }))
		.sort((a, b) => a.rank - b.rank)
		.slice(0, n)
		.map(({ item }) => item);
}
