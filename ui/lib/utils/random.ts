// Uniform random picks for the home screen's random albums.

const maxRank = Number.MAX_SAFE_INTEGER;

/**
 * n of the items that `accept` keeps, uniformly at random: each item gets a random rank and the n kept
 * items of the lowest ranks are taken, in rank order. The items are put to `accept` n at a time in rank
 * order, so that a draw from a large pool asks about a few of them only; `accept` answers each item with
 * whether it is kept. When no more than n are kept, all of them come, in the items' order.
 */
export async function randomSample<T>(
	items: T[],
	n = 6,
	accept: (items: T[]) => Promise<boolean[]> = async (batch) => batch.map(() => true)
): Promise<T[]> {
	const ranked = items
		.map((item, position) => ({ item, position, rank: Math.floor(Math.random() * (maxRank + 1)) }))
		.sort((a, b) => a.rank - b.rank);
	const kept: typeof ranked = [];
	let asked = 0;
	while (asked < ranked.length && kept.length < n) {
		const batch = ranked.slice(asked, asked + n);
		const answers = await accept(batch.map(({ item }) => item));
		kept.push(...batch.filter((_, i) => answers[i]));
		asked += batch.length;
	}
	// Every item was asked about and no more than n were kept: the whole pool, in its order.
	if (asked === ranked.length && kept.length <= n) kept.sort((a, b) => a.position - b.position);
	const taken = kept.slice(0, n);
	return taken.map(({ item }) => item);
}
