// Search benchmark in the real engine: 100,000 generated tracks are written to the page's database,
// the track index is rebuilt from it, and a fixed list of 200 queries is timed one by one, each as the
// search screen reads it: the search, the rows it shows and the count of hidden hits. Prints the
// figures; no pass or fail. Run under tests/e2e/with-display.sh.
import { rmSync } from 'node:fs';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { loadAverages } from '../lib/load.mjs';

const albumCount = 8000;
const trackCount = 100000;
const queryCount = 200;
// Repeats per query, so that each figure stands well above the engine's coarse clock.
const repeats = 20;

// Runs in the page: the generator of the library and the queries, the same on every run. Words are
// made of syllables, 20,000 of them, and drawn by a Zipf law as words of real titles are, so a few are
// in thousands of tracks and most in a handful.
const generators = `
	const random = (seed) => () => {
		seed = (seed + 0x6d2b79f5) | 0;
		let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
		t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
	const pick = (next, list) => list[Math.floor(next() * list.length)];
	const syllables = ['ka', 'lo', 'mi', 'ren', 'sa', 'tor', 'vel', 'an', 'dru', 'es', 'fin', 'gal', 'ho',
		'is', 'jun', 'ma', 'nor', 'os', 'pel', 'qui', 'ra', 'sun', 'ti', 'ul', 'wen', 'yor', 'zel', 'bri',
		'cor', 'dem', 'fal', 'gri', 'hel', 'kin', 'lum', 'mor', 'nad', 'ob', 'pra', 'sto', 'tre', 'vin'];
	const vocabulary = [...(() => {
		const next = random(1);
		const words = new Set();
		while (words.size < 20000)
			words.add(Array.from({ length: 1 + Math.floor(next() * 3) }, () => pick(next, syllables)).join(''));
		return words;
	})()];
	// Cumulative Zipf weights (s = 1) over the vocabulary's ranks.
	const cumulative = [];
	vocabulary.reduce((sum, _, rank) => (cumulative[rank] = sum + 1 / (rank + 1)), 0);
	const zipfWord = (next) => {
		const target = next() * cumulative[cumulative.length - 1];
		let low = 0;
		let high = cumulative.length - 1;
		while (low < high) {
			const middle = (low + high) >> 1;
			if (cumulative[middle] < target) low = middle + 1;
			else high = middle;
		}
		return vocabulary[low];
	};
	const capital = (word) => word[0].toUpperCase() + word.slice(1);
	const phrase = (next, most) =>
		Array.from({ length: 1 + Math.floor(next() * most) }, () => capital(zipfWord(next))).join(' ');
`;

const seedBody = `${generators}
	const [albumCount, trackCount] = args;
	const { db, LibraryRegistry } = window.__halvixTest;
	// Reachable, as the screen then builds its 20 rows.
	LibraryRegistry.addLibrary({ libraryId: 'bench', type: 'filesystem', enabled: true, rootPath: '/music',
		pathAvailable: true });
	const next = random(2);
	const artists = Array.from({ length: 1500 }, () => phrase(next, 2));
	const albums = [];
	const tracks = [];
	for (let a = 0; a < albumCount; a++) {
		const albumId = 'album-' + a;
		const artistNo = Math.floor(next() * artists.length);
		const artist = artists[artistNo];
		const artistId = 'artist-' + artistNo;
		const album = phrase(next, 3);
		const sourceId = 'filesystem::bench::' + albumId;
		// Spread evenly, so the album sizes add up to the track count exactly.
		const size = Math.floor(((a + 1) * trackCount) / albumCount) - Math.floor((a * trackCount) / albumCount);
		albums.push({ albumId, indexType: 'album', title: album, albumartist: artist, albumArtistId: artistId,
			artistId, format: 'lp', type: 'studio', types: ['studio'], status: 'official', composers: [],
			conductors: [], performers: [], styles: [], disks: 1, tracks: size, duration: 0,
			libraryId: 'bench', libraryIds: ['bench'], sourceId, sourceIds: [sourceId],
			musicbrainz: { status: 'none', matchedAt: '' }, createdAt: '', updatedAt: '' });
		for (let t = 1; t <= size; t++) {
			const trackId = albumId + '-' + t;
			tracks.push({ trackId, indexType: 'track', albumId, artistId, sourceId,
				sourceRef: '/music/' + trackId + '.flac', sourceTrackId: trackId, sourceType: 'filesystem',
				title: phrase(next, 4), artist, album, artists: [artist], track: { no: t, of: size },
				disk: { no: 1, of: 1 }, styles: [], duration: 200, container: 'FLAC', codec: 'FLAC',
				sampleRate: 44100, bitRate: 16, numberOfChannels: 2, lossless: true });
		}
	}
	const start = performance.now();
	await db.albums.bulkPut(albums);
	for (let i = 0; i < tracks.length; i += 10000) await db.tracks.bulkPut(tracks.slice(i, i + 10000));
	return { albums: albums.length, tracks: tracks.length, seconds: (performance.now() - start) / 1000 };`;

// What people look for is in their library: each query comes from the words of a track drawn at random,
// as a whole word, a prefix, a word with one letter changed, or two words, in fixed proportions.
const queryBody = `${generators}
	const [queryCount, repeats] = args;
	const { FuzzySearch, rebuildSearchIndex, selectRows, db } = window.__halvixTest;
	const rebuildStart = performance.now();
	const rebuilt = await rebuildSearchIndex();
	const rebuildSeconds = (performance.now() - rebuildStart) / 1000;

	const tracks = await db.tracks.toArray();
	FuzzySearch.clear();
	const indexStart = performance.now();
	await FuzzySearch.addAll(tracks);
	const indexSeconds = (performance.now() - indexStart) / 1000;

	const next = random(3);
	const wordsOf = () => {
		const track = pick(next, tracks);
		return [track.title, track.album, track.artist].join(' ').toLowerCase().split(' ');
	};
	const typo = (word) => {
		const at = Math.floor(next() * word.length);
		return word.slice(0, at) + pick(next, ['e', 'x', 'o']) + word.slice(at + 1);
	};
	const shapes = [
		() => pick(next, wordsOf()),
		() => pick(next, wordsOf()).slice(0, 3 + Math.floor(next() * 3)),
		() => typo(pick(next, wordsOf())),
		() => { const words = wordsOf(); return pick(next, words) + ' ' + pick(next, words); }
	];
	const queries = Array.from({ length: queryCount }, (_, i) => shapes[i % shapes.length]());

	// The screen's map of albums to their libraries, as it reads it when it opens.
	const albumLibraries = new Map((await db.albums.toArray()).map((album) => [album.albumId, album.libraryId]));
	const asShown = (query) => selectRows(FuzzySearch.search(query), albumLibraries);
	const timed = (run) => queries.map((query) => {
		const start = performance.now();
		for (let r = 0; r < repeats; r++) run(query);
		return (performance.now() - start) / repeats;
	});
	for (const query of queries) asShown(query);
	let tick = 0;
	for (let a = performance.now(), b = a; tick === 0; b = performance.now()) tick = b - a;
	const times = timed(asShown);
	const searchTimes = timed((query) => FuzzySearch.search(query));
	const hitCounts = queries.map((query) => FuzzySearch.search(query).length);
	const rowCounts = queries.map((query) => asShown(query).rows.length);
	const short = {};
	for (const query of ['k', 'ka']) {
		const start = performance.now();
		asShown(query);
		short[query] = { hits: FuzzySearch.search(query).length, ms: performance.now() - start };
	}
	return { rebuilt, rebuildSeconds, indexSeconds, indexed: FuzzySearch.size, times, searchTimes, hitCounts,
		rowCounts, short, tick, sample: queries.slice(0, 8) };`;

const loadBefore = loadAverages();
const app = await startApp();
let seeded;
let measured;
try {
	await app.waitForHooks();
	await app.session.timeouts(600000);
	seeded = await app.inPage(seedBody, albumCount, trackCount);
	measured = await app.inPage(queryBody, queryCount, repeats);
} finally {
	await app.stop();
	// The profile holds a database of 100,000 tracks: not worth keeping.
	rmSync(app.profile, { recursive: true, force: true });
}

const percentile = (list, p) => {
	const sorted = [...list].sort((a, b) => a - b);
	return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const figures = (list) =>
	`p50 ${percentile(list, 50).toFixed(2)} ms, p95 ${percentile(list, 95).toFixed(2)} ms, ` +
	`max ${Math.max(...list).toFixed(2)} ms`;
const shapes = ['whole word', 'prefix', 'one letter changed', 'two words'];
console.log(`load average before the run: ${loadBefore}; after: ${loadAverages()}`);
console.log(
	`search: ${seeded.tracks} tracks in ${seeded.albums} albums (written in ${seeded.seconds.toFixed(1)} s)`
);
console.log(
	`rebuild from the database: ${measured.rebuildSeconds.toFixed(2)} s for ${measured.rebuilt.tracks} tracks`
);
console.log(`index build alone (chunks of 10): ${measured.indexSeconds.toFixed(2)} s (goal: under 3 s)`);
console.log(
	`${queryCount} queries as the search screen reads them (the search, its rows and the hidden count), ` +
		`each the mean of ${repeats} runs: ${figures(measured.times)} (goal: p95 under 10 ms, max under 16 ms); ` +
		`rows p50 ${percentile(measured.rowCounts, 50)}`
);
console.log(`  the search alone (scored and counted, no row built): ${figures(measured.searchTimes)}`);
shapes.forEach((shape, i) => {
	const mine = (_, n) => n % shapes.length === i;
	const hits = measured.hitCounts.filter(mine);
	console.log(
		`  ${shape}: ${figures(measured.times.filter(mine))}; hits p50 ${percentile(hits, 50)}, ` +
			`p95 ${percentile(hits, 95)}`
	);
});
console.log(
	`one- and two-letter queries (not in the list): ` +
		Object.entries(measured.short)
			.map(([query, { hits, ms }]) => `${query} ${ms.toFixed(1)} ms (${hits} hits)`)
			.join(', ')
);
console.log(`clock step ${measured.tick.toFixed(3)} ms; sample queries: ${measured.sample.join(' | ')}`);
