// Library database benchmark in the real engine's IndexedDB: 10,000 albums with 100,000 tracks written
// through the album writes and read back album by album, the same rows with plain IndexedDB puts (the
// engine's own rate), and a sample written one album per call.
// Prints the figures; no pass or fail. Run under tests/e2e/with-display.sh.
import { startApp } from '../../tests/e2e/lib/harness.mjs';

const albumCount = 10_000;
const tracksPerAlbum = 10;
const batchSize = 500;
// Writing one album per transaction is slow enough that a sample tells its rate.
const singleCount = 1_000;

const app = await startApp();
let figures;
try {
	await app.waitForHooks();
	await app.session.timeouts(600_000);
	figures = await app.run(
		`const [albumCount, tracksPerAlbum, batchSize, singleCount] = args;
		 const { db, writeAlbum, writeAlbums, listAlbumTracks, countAllRecords } = window.__halvixTest;
		 const artist = (i) => ({ artistId: 'artist-' + (i % 500), name: 'Artist ' + (i % 500) });
		 const album = (i) => ({
			albumId: 'album-' + i, indexType: 'album', title: 'Album ' + i, albumartist: artist(i).name,
			albumArtistId: artist(i).artistId, artistId: artist(i).artistId, format: 'lp', type: 'studio',
			types: ['studio'], status: 'official', composers: [], conductors: [], performers: [], styles: [],
			disks: 1, year: 1980 + (i % 45), tracks: tracksPerAlbum, duration: 2400, libraryId: 'bench',
			libraryIds: ['bench'], sourceId: 'filesystem::bench::' + i, sourceIds: ['filesystem::bench::' + i],
			musicbrainz: { status: 'none', matchedAt: '' }, createdAt: new Date().toISOString(),
			updatedAt: new Date().toISOString() });
		 const track = (i, n) => ({
			trackId: 'track-' + i + '-' + n, indexType: 'track', albumId: 'album-' + i, artistId: artist(i).artistId,
			sourceId: 'filesystem::bench::' + i, sourceRef: '/music/' + i + '/' + n + '.flac',
			sourceTrackId: 'src-' + i + '-' + n, sourceType: 'filesystem', title: 'Track ' + n, artist: artist(i).name,
			album: 'Album ' + i, artists: [artist(i).name], track: { no: n, of: tracksPerAlbum },
			disk: { no: 1, of: 1 }, styles: [], duration: 240, container: 'FLAC', codec: 'FLAC',
			sampleRate: 44100, bitRate: 16, numberOfChannels: 2, lossless: true });
		 await Promise.all([db.albums.clear(), db.tracks.clear(), db.artists.clear()]);
		 const items = Array.from({ length: albumCount }, (_, i) => ({
			artists: [artist(i)], album: album(i),
			tracks: Array.from({ length: tracksPerAlbum }, (_, n) => track(i, n + 1)) }));

		 let start = performance.now();
		 for (let i = 0; i < items.length; i += batchSize) await writeAlbums(items.slice(i, i + batchSize));
		 const writeMs = performance.now() - start;
		 const counts = await countAllRecords();

		 start = performance.now();
		 let read = 0;
		 for (let i = 0; i < albumCount; i++) read += (await listAlbumTracks({ albumId: 'album-' + i })).length;
		 const readMs = performance.now() - start;

		 // One transaction per album, as a caller writing albums one at a time pays for it.
		 await Promise.all([db.albums.clear(), db.tracks.clear(), db.artists.clear()]);
		 start = performance.now();
		 for (const item of items.slice(0, singleCount)) await writeAlbum(item);
		 const singleMs = performance.now() - start;

		 // The engine's own rate for the same rows: plain IndexedDB puts, no wrapper, no merge.
		 await Promise.all([db.albums.clear(), db.tracks.clear(), db.artists.clear()]);
		 const idb = db.backendDB();
		 start = performance.now();
		 for (let i = 0; i < items.length; i += batchSize) {
			const tx = idb.transaction(['albums', 'artists', 'tracks'], 'readwrite');
			for (const item of items.slice(i, i + batchSize)) {
				tx.objectStore('albums').put(item.album);
				for (const row of item.artists) tx.objectStore('artists').put(row);
				for (const row of item.tracks) tx.objectStore('tracks').put(row);
			}
			await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
		 }
		 const rawMs = performance.now() - start;
		 return { writeMs, readMs, singleMs, rawMs, counts, read };`,
		albumCount,
		tracksPerAlbum,
		batchSize,
		singleCount
	);
} finally {
	await app.stop();
}
if (!figures || figures.__error) throw new Error(JSON.stringify(figures));

const tracks = albumCount * tracksPerAlbum;
if (figures.counts.tracks !== tracks || figures.read !== tracks) {
	throw new Error(`stored ${JSON.stringify(figures.counts)}, read ${figures.read} tracks`);
}
const rate = (count, ms) => Math.round(count / (ms / 1000));
const seconds = (ms) => (ms / 1000).toFixed(1);
console.log(`db: ${albumCount} albums with ${tracks} tracks`);
console.log(
	`written by writeAlbums, ${batchSize} albums a call: ${seconds(figures.writeMs)} s (${rate(tracks, figures.writeMs)} tracks/s; goal: at least 5000)`
);
console.log(
	`written by plain IndexedDB puts, ${batchSize} albums a transaction: ${seconds(figures.rawMs)} s (${rate(tracks, figures.rawMs)} tracks/s)`
);
console.log(
	`read by listAlbumTracks, album by album: ${seconds(figures.readMs)} s (${rate(tracks, figures.readMs)} tracks/s)`
);
const singleTracks = singleCount * tracksPerAlbum;
console.log(
	`written by writeAlbum, one album a call (${singleCount} albums): ${seconds(figures.singleMs)} s (${rate(singleTracks, figures.singleMs)} tracks/s)`
);
