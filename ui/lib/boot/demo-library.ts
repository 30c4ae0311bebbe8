// The demo library: its registry record, and a database filled with made-up music when it is empty.
import { clearAllTables, importTables } from '$lib/db/whole';
import { countArtists } from '$lib/db/artists';
import { addLibrary, type LibraryRecord } from '$lib/db/library-registry.svelte';
import { DEMO_LIBRARY_ID, generateDemoData } from './demo-data';

export const DEMO_LIBRARY: Readonly<LibraryRecord> = Object.freeze({
	libraryId: DEMO_LIBRARY_ID,
	type: 'dlna',
	enabled: true,
	UDN: DEMO_LIBRARY_ID,
	friendlyName: 'Demo Library',
	ip: '127.0.0.1',
	location: 'demo://library',
	server: 'Halvix demo',
	deviceType: 'demo',
	importedAt: '2024-01-01 00:00',
	lanAvailable: true,
	tailscaleAvailable: false
});

export async function seedDemoLibrary({ reset = false }: { reset?: boolean } = {}): Promise<void> {
	// A library the user already has under that id is left as it is.
	await addLibrary({ ...DEMO_LIBRARY });
	if (reset) await clearAllTables();
	// Artists, not albums, decide: a database holding albums without artists is seeded again.
	if ((await countArtists()) > 0) {
		console.info('DEMO | Database already populated. Skipping generation.');
		return;
	}
	console.info('DEMO | Seeding database with pseudo-random data...');
	const data = generateDemoData({ artistCount: 20, albumsPerArtist: 5 });
	await importTables({ artists: data.artists, albums: data.albums, tracks: data.tracks });
	console.info(
		[
			'DEMO |',
			`    Generated ${data.artists.length} artists,`,
			`    ${data.albums.length} albums,`,
			`    ${data.tracks.length} tracks.`
		].join('\n')
	);
}
