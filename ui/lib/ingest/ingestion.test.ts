// Storing album folders, rebuilding albums and reconciling missing folders over a real (in-memory)
// IndexedDB. What the tag reader would make of each folder is given per folder as ready records.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { FolderState, FolderSyncStatus, type AlbumRecord, type FolderRecord } from '$lib/db/records';
import { album, folder, track } from '$lib/db/test-rows';
import { clearAllTables, exportBackupTables } from '$lib/db/whole';
import { restoreDatabase } from '$lib/db/backup';
import { ingestFolder, readFolder, storeFolderReads } from './ingestion';
import { reconcileMissingSources } from './reconcile';
import { reimportAlbum, resolveAlbumSource } from './rebuild';
import { listAlbumsToEnrich } from '$lib/db/albums';
import { fileNamings, folderContents } from './test-folders';

vi.mock('./folder-track-lister', async (original) => ({
	...(await original<typeof import('./folder-track-lister')>()),
	getFolderTrackLister: (await import('./test-folders')).listStoredFolder
}));
vi.mock('./records/read-album', async () => ({
	readAlbum: (await import('./test-folders')).readFolderContents
}));

const F1 = 'filesystem::lib-a::/music/one';
const F2 = 'filesystem::lib-a::/music/two';
const F3 = 'filesystem::lib-a::/music/three';
const B1 = 'smb::lib-b::Artist/Album';

async function addFolders(...sourceIds: string[]) {
	await db.folders.bulkPut(
		sourceIds.map((sourceId) => folder(sourceId, { synced: FolderSyncStatus.PENDING }))
	);
}

const libraryOf = (sourceId: string) => sourceId.split('::')[1];
const ingest = (sourceId: string, fast = false) =>
	ingestFolder({ sourceId, libraryId: libraryOf(sourceId), fast });
const reimport = () => reimportAlbum({ albumId: 'album-x' });
/** The album stored from F1, then its copy in another library from B1, both with these contents. */
async function storeWithCopy(content: Parameters<typeof folderContents.set>[1]) {
	await addFolders(F1, B1);
	folderContents.set(F1, content);
	folderContents.set(B1, content);
	await ingest(F1);
	await ingest(B1);
}
const synced = async (sourceId: string) => (await db.folders.get(sourceId))?.synced;
const trackIds = async (albumId: string) =>
	(await db.tracks.where('albumId').equals(albumId).primaryKeys()).sort();

beforeEach(async () => {
	await clearAllTables();
	folderContents.clear();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('ingestFolder', () => {
	it('stores the first track in the fast pass, then the whole album over it, keeping its creation time', async () => {
		await addFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 3 });
		const quick = await ingest(F1, true);
		expect(await synced(F1)).toBe(FolderSyncStatus.QUICK);
		expect(await trackIds('album-x')).toHaveLength(1);
		const created = (await db.albums.get('album-x'))!.createdAt;

		await new Promise((resolve) => setTimeout(resolve, 5));
		const complete = await ingest(F1);
		expect(await synced(F1)).toBe(FolderSyncStatus.COMPLETE);
		expect(await trackIds('album-x')).toHaveLength(3);
		expect(await db.albums.get('album-x')).toMatchObject({ tracks: 3, createdAt: created });
		expect([quick.total, complete.total, complete.duplicate]).toEqual([1, 1, undefined]);
		expect(complete.addedIds.albumId).toBe('album-x');
		expect(await db.lyrics.count()).toBe(1);
	});

	it('counts the same-titled tracks of an album’s two discs, which share their tags’ id, through a fast read of either', async () => {
		const [CD1, CD2] = [`${F1}/CD1`, `${F1}/CD2`];
		await addFolders(CD1, CD2);
		for (const [no, sourceId] of [CD1, CD2].entries()) {
			const files = ['01 Intro.flac', '02.flac', '03.flac'];
			const trackIds = ['track-intro', `track-${no}-2`, `track-${no}-3`];
			folderContents.set(sourceId, { albumId: 'album-x', tracks: 3, disc: no + 1, files, trackIds });
		}
		await ingest(CD1);
		await ingest(CD2);
		const stored = await trackIds('album-x');
		expect(stored).toHaveLength(6);
		for (const [sourceId, fast] of [
			[CD2, true],
			[CD1, true],
			[CD2, false],
			[CD1, false]
		] as const) {
			await ingest(sourceId, fast);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 6 });
			expect(await trackIds('album-x')).toEqual(stored);
		}
	});

	it.each(fileNamings)(
		'takes the tracks of a disc’s folder renamed, its files %s, in place of those its gone folder brought',
		async (_, renamedFiles) => {
			const [CD1, CD2, moved] = [`${F1}/CD1`, `${F1}/CD2`, `${F2}/CD1`];
			await addFolders(CD1, CD2);
			const disc = (no: number, files: string[]) => ({
				albumId: 'album-x',
				tracks: 2,
				disc: no,
				files,
				lengths: [200 + no * 10, 201 + no * 10],
				titles: [`One ${no}`, `Two ${no}`]
			});
			folderContents.set(CD1, disc(1, ['01.flac', '02.flac']));
			folderContents.set(CD2, disc(2, ['01.flac', '02.flac']));
			await ingest(CD1);
			await ingest(CD2);
			await db.folders.update(CD1, { state: FolderState.missing });
			await addFolders(moved);
			folderContents.set(moved, disc(1, renamedFiles));
			await ingest(moved);
			expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [CD2, moved], tracks: 4 });
			const held = await db.tracks.where('albumId').equals('album-x').toArray();
			expect(held.map((track) => track.sourceRef).sort()).toEqual(
				[...renamedFiles.map((name) => `${moved}/${name}`), `${CD2}/01.flac`, `${CD2}/02.flac`].sort()
			);
		}
	);

	it('adds a folder of another library to the stored album and writes nothing else', async () => {
		await addFolders(F1, B1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		folderContents.set(B1, { albumId: 'album-x', tracks: 5, title: 'Other edition' });
		await ingest(F1);
		const before = await db.albums.get('album-x');
		// A fast read of such a folder still leaves it complete: there is nothing more to read for it.
		const result = await ingest(B1, true);
		expect(result).toMatchObject({ duplicate: true, album: before, addedIds: { albumId: 'album-x' } });
		expect(result).not.toHaveProperty('duplicateType');
		expect(await db.albums.get('album-x')).toMatchObject({
			title: 'album-x',
			libraryIds: ['lib-a', 'lib-b'],
			sourceIds: [F1, B1],
			sourceId: F1
		});
		expect(await trackIds('album-x')).toHaveLength(2);
		expect(await synced(B1)).toBe(FolderSyncStatus.COMPLETE);
	});

	it('keeps the tracks of the album’s own folder through a read of its copy in another library', async () => {
		await storeWithCopy({ albumId: 'album-x', tracks: 2 });
		// "Reset library" of the copy's library reads it again whole.
		await ingest(B1);
		expect(await trackIds('album-x')).toEqual([`album-x-${F1}-1`, `album-x-${F1}-2`]);
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1, B1], sourceId: F1, tracks: 2 });
	});

	it('adds a second folder of the same library holding copies of its tracks, keeping the tracks read first', async () => {
		await addFolders(F1, F2);
		const copies = (sourceId: string) => [1, 2, 3, 4].map((n) => `album-x-${sourceId}-${n}`);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		folderContents.set(F2, { albumId: 'album-x', tracks: 4, trackIds: copies(F1) });
		await ingest(F1);
		const result = await ingest(F2);
		expect(result).toMatchObject({ duplicate: true, duplicateType: 'folder' });
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1, F2], sourceId: F1, tracks: 2 });
		expect(await trackIds('album-x')).toEqual([`album-x-${F1}-1`, `album-x-${F1}-2`]);
		// Read again, it still holds only copies of the album's tracks.
		await ingest(F2);
		expect(await trackIds('album-x')).toEqual([`album-x-${F1}-1`, `album-x-${F1}-2`]);
	});

	it('takes a folder of the same files for a copy once a match has given the stored tracks other titles', async () => {
		await addFolders(F1, F2);
		const files = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
		folderContents.set(F1, { ...files, trackIds: ['t-1', 't-2'] });
		folderContents.set(F2, { ...files, trackIds: ['t-1', 't-2'].map((id) => `copy-${id}`) });
		await ingest(F1);
		await db.tracks.toCollection().modify((track) => {
			track.title = `Recording of ${track.title}`;
		});
		await ingest(F2, true);
		expect(await ingest(F2)).toMatchObject({ duplicate: true, duplicateType: 'folder' });
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1, F2], tracks: 2 });
		expect(await trackIds('album-x')).toEqual(['t-1', 't-2']);
	});

	it('marks the folder failed with the read error and passes it on', async () => {
		await addFolders(F1);
		folderContents.set(F1, new Error('Unknown audio extension: .ape'));
		await expect(ingest(F1)).rejects.toThrow('Unknown audio extension: .ape');
		expect(await db.folders.get(F1)).toMatchObject({ synced: FolderSyncStatus.FAILED });
		expect(String((await db.folders.get(F1))!.error)).toContain('Unknown audio extension: .ape');
	});

	it.each([
		['a reset: the fast pass, then the deep pass', [() => ingest(F1, true), () => ingest(F1)]],
		['two resyncs from the album screen', [reimport, reimport]],
		['a re-read, a resync and a re-read again', [() => ingest(F1), reimport, () => ingest(F1)]]
	])(
		'keeps the ids of a match made against MusicBrainz through %s, for the enrichment to apply it again',
		async (_, rereads) => {
			await addFolders(F1);
			folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
			await ingest(F1);
			const ids = {
				musicbrainz_releasegroupid: 'group-1',
				musicbrainz_albumid: 'release-1',
				musicbrainz_albumartistid: ['artist-1']
			};
			await db.albums.update('album-x', {
				...ids,
				title: 'Matched title',
				musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z' },
				resolutionStatus: 'manual-resolution-needed'
			});
			for (const reread of rereads) {
				await reread();
				expect(await db.albums.get('album-x')).toMatchObject({
					...ids,
					musicbrainz: { status: 'tagged', source: 'api', matchedAt: '' },
					resolutionStatus: 'manual-resolution-needed'
				});
				const toEnrich = await listAlbumsToEnrich({ libraryId: 'lib-a' });
				expect(toEnrich.map(({ albumId }) => albumId)).toEqual(['album-x']);
			}
		}
	);

	it('keeps no ids through a re-read when the album’s were its tags’ own', async () => {
		await addFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		await ingest(F1);
		await db.albums.update('album-x', {
			musicbrainz_albumid: 'release-1',
			musicbrainz: { status: 'partial', source: 'file', matchedAt: '' }
		});
		await ingest(F1);
		const stored = await db.albums.get('album-x');
		expect(stored).not.toHaveProperty('musicbrainz_albumid');
		expect(stored?.musicbrainz).toEqual({ status: 'none', matchedAt: '' });
	});
});

describe('a match against the files’ own MusicBrainz ids', () => {
	const release = (id: string) => ({
		musicbrainz_releasegroupid: 'group-1',
		musicbrainz_albumid: id,
		musicbrainz_albumartistid: ['artist-1']
	});
	const taggedWith = (id?: string) =>
		id ? { ...release(id), musicbrainz: { status: 'tagged', source: 'file', matchedAt: '' } } : {};

	it.each([
		['enriched from the tags, the tags unchanged', 'r1', 'r1', 'r1', 'r1', 'api'],
		['made by hand over other tags, the tags unchanged', 'r1', 'r2', 'r1', 'r2', 'api'],
		['made by hand on untagged files, the files still untagged', undefined, 'r2', undefined, 'r2', 'api'],
		['enriched from the tags, the files retagged since', 'r1', 'r1', 'r2', 'r2', 'file'],
		['made by hand over other tags, the files retagged since', 'r1', 'r2', 'r3', 'r3', 'file'],
		['made by hand on untagged files, the files tagged since', undefined, 'r2', 'r3', 'r3', 'file']
	])('a match %s: a re-read holds the release it should', async (_, before, matched, now, held, source) => {
		await addFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2, tags: taggedWith(before) });
		await ingest(F1);
		const tagIds = before ? release(before) : {};
		await db.albums.update('album-x', {
			...release(matched!),
			musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z', tagIds }
		});
		folderContents.set(F1, { albumId: 'album-x', tracks: 2, tags: taggedWith(now) });
		await ingest(F1, true);
		await ingest(F1);
		expect(await db.albums.get('album-x')).toMatchObject({
			musicbrainz_albumid: held,
			musicbrainz: { status: 'tagged', source }
		});
	});

	it('keeps a match stored without what the tags said, then follows the tags it met', async () => {
		await addFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2, tags: taggedWith('r1') });
		await ingest(F1);
		await db.albums.update('album-x', {
			...release('r2'),
			musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z' }
		});
		await ingest(F1);
		expect(await db.albums.get('album-x')).toMatchObject({
			musicbrainz_albumid: 'r2',
			musicbrainz: { source: 'api', tagIds: release('r1') }
		});
		folderContents.set(F1, { albumId: 'album-x', tracks: 2, tags: taggedWith('r3') });
		await ingest(F1);
		expect(await db.albums.get('album-x')).toMatchObject({ musicbrainz_albumid: 'r3' });
	});
});

describe('a folder that reads as another album', () => {
	it('leaves the album it held, which keeps its folder of another library, and passes on its match', async () => {
		await storeWithCopy({ albumId: 'album-x', tracks: 2 });
		await db.albums.update('album-x', {
			musicbrainz_albumid: 'release-1',
			musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z', tagIds: {} },
			createdAt: '2024-05-01T00:00:00.000Z'
		});
		folderContents.set(F1, { albumId: 'album-y', tracks: 3 });
		await ingest(F1);
		expect(await db.albums.get('album-x')).toMatchObject({
			libraryIds: ['lib-b'],
			libraryId: 'lib-b',
			sourceIds: [B1],
			sourceId: B1
		});
		expect(await db.albums.get('album-y')).toMatchObject({
			musicbrainz_albumid: 'release-1',
			createdAt: '2024-05-01T00:00:00.000Z',
			libraryIds: ['lib-a'],
			sourceIds: [F1]
		});
		expect(await trackIds('album-y')).toHaveLength(3);
		// The tracks it had were the folder's: it is read again from the folder it keeps, and shows them
		// till then.
		expect(await trackIds('album-x')).toEqual([`album-x-${F1}-1`, `album-x-${F1}-2`]);
		expect(await db.albums.get('album-x')).toMatchObject({ tracks: 2 });
		expect(await synced(B1)).toBe(FolderSyncStatus.PENDING);
	});

	it('leaves no track of the album it held once retagged to another release group, its tracks’ tags giving the same ids', async () => {
		// Album artist, album and titles as they were: the tracks' plain ids stay, the album's id is the group's.
		const content = {
			tracks: 2,
			trackIds: ['track-1', 'track-2'],
			files: ['01.flac', '02.flac'],
			lengths: [181, 242]
		};
		await addFolders(F1);
		folderContents.set(F1, { ...content, albumId: 'album-x' });
		await ingest(F1);
		folderContents.set(F1, { ...content, albumId: 'album-y' });
		await ingest(F1);
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
		expect(await trackIds('album-x')).toEqual([]);
		expect(await trackIds('album-y')).toEqual(['track-1', 'track-2']);
	});

	it('gives the album the tracks of a folder that joins it while the copy it is left with cannot be read', async () => {
		await storeWithCopy({ albumId: 'album-x', tracks: 2 });
		folderContents.set(F1, { albumId: 'album-y', tracks: 2 });
		folderContents.set(B1, new Error('SMB connect failed: refused'));
		await ingest(F1);
		await addFolders(F2);
		folderContents.set(F2, { albumId: 'album-x', tracks: 2 });
		await ingest(F2);
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [B1, F2], sourceId: F2, tracks: 2 });
		expect(await trackIds('album-x')).toEqual([`album-x-${F2}-1`, `album-x-${F2}-2`]);
	});

	it('takes the folder from the album it held beside others, restored from a backup made before folders noted their album', async () => {
		await storeWithCopy({ albumId: 'album-x', tracks: 2 });
		const tables = await exportBackupTables();
		// A backup made before folders noted their album.
		const folders = (tables.folders as FolderRecord[]).map(({ albumId: _, ...folder }) => folder);
		await restoreDatabase({ version: 66, export_date: '2025-01-01T00:00:00Z', ...tables, folders });
		folderContents.set(B1, { albumId: 'album-z', tracks: 2, title: 'Corrected' });
		await ingest(B1);
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1], tracks: 2 });
		expect(await db.albums.get('album-z')).toMatchObject({ sourceIds: [B1] });
	});

	it('continues the album, with its match and date, from a copy renamed and retagged that brought it no tracks', async () => {
		const B2 = 'smb::lib-b::Artist/Album (2)';
		const content = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
		await addFolders(F1, B1, B2);
		folderContents.set(F1, content);
		folderContents.set(B1, content);
		await ingest(F1);
		await ingest(B1);
		await db.albums.update('album-x', handMatch({}));
		await db.folders.update(B1, { state: FolderState.missing });
		folderContents.set(B2, { ...content, albumId: 'album-y', title: 'Corrected' });
		await ingest(B2);
		expect(await db.albums.get('album-y')).toMatchObject({ musicbrainz_albumid: 'release-1', createdAt });
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1], tracks: 2 });
	});

	it.each([
		['ids of their own', undefined, false],
		['the same ids, tagged alike', ['t-1', 't-2'], false],
		['ids of their own, the last read of the folder they were read from failed', undefined, true]
	])(
		'continues the album, with its match and date, from a folder renamed again and retagged before its whole read was stored, its tracks of %s',
		async (_, trackIds, lastReadFailed) => {
			const content = {
				albumId: 'album-x',
				tracks: 2,
				files: ['01.flac', '02.flac'],
				lengths: [181, 240],
				trackIds
			};
			await addFolders(F1);
			folderContents.set(F1, content);
			await ingest(F1);
			await db.albums.update('album-x', handMatch({}));
			if (lastReadFailed) {
				folderContents.set(F1, new Error('EIO: i/o error, read'));
				await expect(ingest(F1)).rejects.toThrow('EIO');
				expect(await synced(F1)).toBe(FolderSyncStatus.FAILED);
			}
			await db.folders.update(F1, { state: FolderState.missing });
			await addFolders(F2);
			folderContents.set(F2, content);
			// Only its fast read stored: the whole read's store was refused.
			await ingest(F2, true);
			// Each file listed once: the gone folder's first track gave way to the one read.
			const held = await db.tracks.where('albumId').equals('album-x').toArray();
			expect(held.map((track) => track.sourceRef).sort()).toEqual([`${F1}/02.flac`, `${F2}/01.flac`]);
			expect(await db.albums.get('album-x')).toMatchObject({ tracks: 2, duration: 421 });
			await db.folders.update(F2, { state: FolderState.missing });
			await addFolders(F3);
			folderContents.set(F3, { ...content, albumId: 'album-y', title: 'Corrected' });
			await ingest(F3, true);
			await ingest(F3);
			const continued = { musicbrainz_albumid: 'release-1', createdAt, sourceIds: [F3], tracks: 2 };
			expect(await db.albums.get('album-y')).toMatchObject(continued);
			expect(await db.albums.get('album-x')).toBeUndefined();
		}
	);

	it.each([
		['there', false, undefined, 'release-1'],
		['there, which has a match of its own', false, 'release-2', 'release-2'],
		['gone', true, undefined, 'release-1']
	])(
		'retagged to the album of a folder of another library, that folder %s, gives that album what the user made of the one it held, lacking its own',
		async (_, gone, own, release) => {
			const content = { tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			await addFolders(F1, B1);
			folderContents.set(F1, { ...content, albumId: 'album-y' });
			folderContents.set(B1, { ...content, albumId: 'album-x' });
			await ingest(F1);
			const ownMatch = own && { ...handMatch({}), musicbrainz_albumid: own };
			await db.albums.update('album-y', { ...ownMatch, createdAt: '2024-01-01T00:00:00.000Z' });
			await ingest(B1);
			await db.albums.update('album-x', handMatch({}));
			await db.likes.add({ itemId: 'album-x', type: 'album', date: '2025-01-01' });
			if (gone) await db.folders.update(F1, { state: FolderState.missing });
			folderContents.set(B1, { ...content, albumId: 'album-y' });
			await ingest(B1);
			expect(await db.albums.get('album-x')).toBeUndefined();
			expect(await db.albums.get('album-y')).toMatchObject({
				musicbrainz_albumid: release,
				createdAt: '2024-01-01T00:00:00.000Z',
				sourceIds: gone ? [B1] : [F1, B1],
				tracks: 2
			});
			expect((await db.likes.toArray()).map(({ itemId }) => itemId)).toEqual(['album-y']);
		}
	);

	it.each(fileNamings)(
		'continues the album, with its match and date, from a copy that brought it no tracks, retagged where it lies, its files %s',
		async (_, files) => {
			const content = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			await storeWithCopy(content);
			await db.albums.update('album-x', handMatch({}));
			folderContents.set(B1, { ...content, files, albumId: 'album-y', title: 'Corrected' });
			await ingest(B1);
			expect(await db.albums.get('album-y')).toMatchObject({
				musicbrainz_albumid: 'release-1',
				createdAt,
				sourceIds: [B1],
				tracks: 2
			});
			expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1], tracks: 2 });
		}
	);
});

/** A match made by hand against MusicBrainz, on an album of this date. */
const createdAt = '2024-05-01T00:00:00.000Z';
const handMatch = (tagIds?: Record<string, unknown>) => ({
	musicbrainz_releasegroupid: 'group-1',
	musicbrainz_albumid: 'release-1',
	musicbrainz_albumartistid: ['artist-1'],
	musicbrainz: {
		status: 'matched',
		source: 'api',
		matchedAt: '2025-01-01T00:00:00Z',
		...(tagIds && { tagIds })
	},
	createdAt
});

describe('what a re-read of a folder replaces and carries over', () => {
	const content = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
	const keptMatch = { musicbrainz_albumid: 'release-1', musicbrainz: { source: 'api' }, createdAt };

	async function matchedAlbum(tagIds?: Record<string, unknown>) {
		await addFolders(F1);
		folderContents.set(F1, content);
		await ingest(F1);
		await db.albums.update('album-x', handMatch(tagIds));
	}

	it('replaces the tracks the folder brought when its files are retagged to another release of the group', async () => {
		await addFolders(F1);
		folderContents.set(F1, { ...content, trackIds: ['r1-1', 'r1-2'] });
		await ingest(F1);
		folderContents.set(F1, { ...content, trackIds: ['r2-1', 'r2-2'] });
		await ingest(F1, true);
		await ingest(F1);
		expect(await trackIds('album-x')).toEqual(['r2-1', 'r2-2']);
		expect(await db.tracks.count()).toBe(2);
	});

	it('keeps the match and the date of an album retagged where it lies beside a new copy of it, whose fast read came first', async () => {
		await matchedAlbum({});
		const retagged = { ...content, albumId: 'album-y', title: 'Corrected' };
		folderContents.set(F1, retagged);
		await addFolders(F2);
		folderContents.set(F2, retagged);
		await ingest(F2, true);
		await ingest(F1);
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
		expect(await db.albums.get('album-y')).toMatchObject({ ...keptMatch, sourceIds: [F2, F1] });
	});

	it('keeps the match and the date through a resync from the album screen after the album tag was corrected', async () => {
		await matchedAlbum({});
		folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
		await reimportAlbum({ albumId: 'album-x' });
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
		expect(await db.albums.get('album-y')).toMatchObject({ ...keptMatch, title: 'Corrected' });
		expect(await db.tracks.count()).toBe(2);
	});

	it('keeps the match of an album whose folder was stored before folders noted their album', async () => {
		await matchedAlbum({});
		await db.folders.update(F1, { albumId: undefined });
		folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
		await ingest(F1);
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
		expect(await db.albums.get('album-y')).toMatchObject(keptMatch);
		expect(await db.tracks.count()).toBe(2);
	});

	it('keeps the match of an album over two folders stored before folders noted their album, one folder retagged', async () => {
		await addFolders(F1, F2);
		folderContents.set(F1, content);
		folderContents.set(F2, { ...content, disc: 2 });
		await ingest(F1);
		await ingest(F2);
		await db.albums.update('album-x', handMatch({}));
		await db.folders.bulkUpdate([F1, F2].map((key) => ({ key, changes: { albumId: undefined } })));
		folderContents.set(F2, { ...content, disc: 2, albumId: 'album-y', title: 'Corrected' });
		await ingest(F2);
		expect(await db.albums.get('album-y')).toMatchObject({ ...keptMatch, sourceIds: [F2] });
		expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, sourceIds: [F1] });
		expect(await db.tracks.count()).toBe(4);
	});

	it('keeps the folder left of an album over three, with its match and date, once one disc is retagged where it lies and another’s folder is gone', async () => {
		await addFolders(F1, F2, F3);
		folderContents.set(F1, content);
		folderContents.set(F2, { ...content, disc: 2, files: ['03.flac', '04.flac'] });
		folderContents.set(F3, { ...content, disc: 3, files: ['05.flac', '06.flac'] });
		for (const sourceId of [F1, F2, F3]) await ingest(sourceId);
		await db.albums.update('album-x', handMatch({}));
		await db.folders.update(F3, { state: FolderState.missing });
		folderContents.set(F2, {
			...content,
			disc: 2,
			files: ['03.flac', '04.flac'],
			albumId: 'album-y',
			title: 'Corrected'
		});
		await ingest(F2);
		expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, sourceIds: [F1, F3], tracks: 4 });
		expect((await db.folders.get(F1))?.albumId).toBe('album-x');
		expect(await db.albums.get('album-y')).toMatchObject({ createdAt, sourceIds: [F2], tracks: 2 });
	});

	it.each([
		['its files, their album tag corrected', content.files, 'album-y', true],
		['another album’s files, the first named and as long as its first', ['01.flac'], 'album-z', false]
	])(
		'carries a match restored without the tags it met to a renamed folder whose fast read alone was stored, now holding %s, only if it is that album',
		async (_, files, albumId, kept) => {
			await matchedAlbum(undefined);
			await db.folders.update(F1, { state: FolderState.missing });
			await addFolders(F2);
			folderContents.set(F2, content);
			await ingest(F2, true);
			folderContents.set(F2, { albumId, tracks: files.length, files, lengths: content.lengths });
			// Listed again with the files it holds now.
			await db.folders.update(F2, { synced: FolderSyncStatus.PENDING });
			await ingest(F2);
			const stored = await db.albums.get(albumId);
			expect(stored?.musicbrainz_albumid).toBe(kept ? 'release-1' : undefined);
			expect(stored?.createdAt === createdAt).toBe(kept);
			expect(await db.albums.toCollection().primaryKeys()).toEqual([albumId]);
		}
	);

	it.each([
		['with the tags it met', {}],
		['stored without the tags it met', undefined]
	])('hands a match made on untagged files %s to no other album the folder now holds', async (_, tagIds) => {
		await matchedAlbum(tagIds);
		const other = {
			albumId: 'album-z',
			tracks: 3,
			files: ['a.flac', 'b.flac', 'c.flac'],
			lengths: [60, 70, 80]
		};
		folderContents.set(F1, other);
		await ingest(F1);
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-z']);
		const stored = await db.albums.get('album-z');
		expect(stored?.musicbrainz).toEqual({ status: 'none', matchedAt: '' });
		expect(stored).not.toHaveProperty('musicbrainz_albumid');
		expect(stored?.createdAt).not.toBe(createdAt);
	});

	it('hands a match to no other album of fewer files the folder now holds, named and as long as some it held', async () => {
		await matchedAlbum({});
		folderContents.set(F1, { albumId: 'album-z', tracks: 1, files: ['01.flac'], lengths: [181] });
		await ingest(F1);
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-z']);
		const stored = await db.albums.get('album-z');
		expect(stored).not.toHaveProperty('musicbrainz_albumid');
		expect(stored?.createdAt).not.toBe(createdAt);
	});

	it.each([
		[
			'another album whose first file is as long as one of its',
			F1,
			'album-z',
			['a', 'b', 'c'],
			[181, 70, 80]
		],
		['the album in a renamed folder, its files named anew', F2, 'album-x', ['31', '32'], [181, 240]]
	])(
		'through a fast read and a whole one, carries a match to %s only if it is that album',
		async (_, sourceId, albumId, names, lengths) => {
			const kept = albumId === 'album-x';
			await matchedAlbum({});
			if (sourceId !== F1) {
				await db.folders.update(F1, { state: FolderState.missing });
				await addFolders(sourceId);
			}
			const files = names.map((name) => `${name}.flac`);
			folderContents.set(sourceId, { albumId, tracks: names.length, files, lengths });
			await ingest(sourceId, true);
			await ingest(sourceId);
			const stored = await db.albums.get(albumId);
			expect(stored?.musicbrainz_albumid).toBe(kept ? 'release-1' : undefined);
			expect(stored?.createdAt === createdAt).toBe(kept);
			expect(await db.albums.toCollection().primaryKeys()).toEqual([albumId]);
		}
	);

	it('hands no match to an album in a new folder whose one file is named and as long as one of the gone album’s', async () => {
		await matchedAlbum({});
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2);
		folderContents.set(F2, { albumId: 'album-z', tracks: 1, files: ['01.flac'], lengths: [181] });
		await ingest(F2);
		const stored = await db.albums.get('album-z');
		expect(stored?.musicbrainz_albumid).toBeUndefined();
		expect(stored?.createdAt).not.toBe(createdAt);
		expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, sourceIds: [F1] });
	});

	it('hands a gone album’s match to no album a folder stored as another one now holds, its files named and as long as the gone album’s', async () => {
		await matchedAlbum({});
		await addFolders(F2);
		folderContents.set(F2, {
			albumId: 'album-w',
			tracks: 2,
			files: ['01.flac', '02.flac'],
			lengths: [90, 95]
		});
		await ingest(F2);
		await db.folders.update(F1, { state: FolderState.missing });
		folderContents.set(F2, { ...content, albumId: 'album-z' });
		await ingest(F2);
		const stored = await db.albums.get('album-z');
		expect(stored?.musicbrainz_albumid).toBeUndefined();
		expect(stored?.createdAt).not.toBe(createdAt);
		expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, sourceIds: [F1] });
	});

	it('hands a gone album’s match and date to one of two renamed folders read in one batch, each holding its files named and as long', async () => {
		await matchedAlbum({});
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2, F3);
		folderContents.set(F2, { ...content, albumId: 'album-y', title: 'Corrected' });
		folderContents.set(F3, { ...content, albumId: 'album-z', title: 'Other' });
		const reads = await Promise.all([F2, F3].map((sourceId) => readFolder({ sourceId, libraryId: 'lib-a' })));
		await storeFolderReads(reads);
		// Either may be the album renamed; the other, though its files are named and as long, is one of its own.
		const stored = await db.albums.orderBy('albumId').toArray();
		const heldBy = (albumId: string) => stored.find((album) => album.albumId === albumId);
		const [continued, own] = heldBy('album-y')?.musicbrainz_albumid
			? ['album-y', 'album-z']
			: ['album-z', 'album-y'];
		expect(stored.map(({ albumId }) => albumId)).toEqual(['album-y', 'album-z']);
		expect(heldBy(continued)).toMatchObject(keptMatch);
		expect(heldBy(own)?.musicbrainz_albumid).toBeUndefined();
		expect(heldBy(own)?.createdAt).not.toBe(createdAt);
		const files = (await db.tracks.toArray()).map(({ albumId, sourceRef }) => `${albumId} ${sourceRef}`);
		expect(files.sort()).toEqual([
			`album-y ${F2}/01.flac`,
			`album-y ${F2}/02.flac`,
			`album-z ${F3}/01.flac`,
			`album-z ${F3}/02.flac`
		]);
	});

	const F4 = 'filesystem::lib-a::/music/four';
	it.each([
		['made on untagged files', 'its folder read first', {}, []],
		['stored without the tags it met', 'its folder read first', undefined, []],
		['stored without the tags it met', 'its copy, the folder read first gone', undefined, [F2]]
	])(
		'hands a gone album’s match %s to no album a new folder is a copy of, beside %s, its files named and as long as the gone album’s too',
		async (_, _beside, tagIds, gone) => {
			await matchedAlbum(tagIds);
			const other = { albumId: 'album-y', tracks: 2, files: ['01.flac', '02.flac'], lengths: [182, 241] };
			await addFolders(F2, F4);
			folderContents.set(F2, other);
			folderContents.set(F4, other);
			await ingest(F2);
			await ingest(F4);
			for (const sourceId of [F1, ...gone]) await db.folders.update(sourceId, { state: FolderState.missing });
			await addFolders(F3);
			folderContents.set(F3, other);
			await ingest(F3);
			const stored = await db.albums.get('album-y');
			expect(stored?.sourceIds).toContain(F3);
			expect(stored?.musicbrainz_albumid).toBeUndefined();
			expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, sourceIds: [F1] });
		}
	);

	// A media server that numbers its items anew twice, the ingest stopped after each fast pass.
	it('carries the match and the date through fast reads of a folder renamed again before its whole read', async () => {
		await matchedAlbum({});
		let gone = F1;
		for (const [sourceId, names] of [
			[F2, ['31', '32']],
			[F3, ['41', '42']]
		] as const) {
			await db.folders.update(gone, { state: FolderState.missing });
			await addFolders(sourceId);
			const files = names.map((name) => `${name}.flac`);
			folderContents.set(sourceId, { ...content, files });
			await ingest(sourceId, true);
			// The gone folder read whole keeps the track the fast read did not read.
			expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, tracks: 2 });
			gone = sourceId;
		}
		await ingest(F3);
		expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, tracks: 2, sourceIds: [F3] });
	});

	it('takes the tracks of a renamed folder whose copy in another library cannot be read', async () => {
		await storeWithCopy(content);
		await db.albums.update('album-x', handMatch({}));
		await db.folders.update(F1, { state: FolderState.missing });
		folderContents.set(B1, new Error('SMB connect failed: refused'));
		await reconcileMissingSources();
		await addFolders(F2);
		folderContents.set(F2, content);
		await ingest(F2);
		expect(await db.albums.get('album-x')).toMatchObject({ ...keptMatch, sourceIds: [B1, F2], sourceId: F2 });
		const tracks = await db.tracks.where('albumId').equals('album-x').toArray();
		expect(tracks.map(({ sourceId }) => sourceId)).toEqual([F2, F2]);
		expect(await db.folders.get(F1)).toBeUndefined();
	});
});

describe('a folder renamed and retagged beside a new edition tagged as the album was', () => {
	it('leaves no track of the album it continues behind, though the edition takes the plain ids it held', async () => {
		await addFolders(F1);
		const files = ['1.flac', '2.flac'];
		folderContents.set(F1, {
			albumId: 'album-x',
			tracks: 2,
			files,
			lengths: [181, 240],
			trackIds: ['t1', 't2']
		});
		await ingest(F1);
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2, F3);
		folderContents.set(F2, {
			albumId: 'album-y',
			tracks: 2,
			files,
			lengths: [181, 240],
			trackIds: ['y1', 'y2']
		});
		folderContents.set(F3, {
			albumId: 'album-e',
			tracks: 2,
			files,
			lengths: [300, 310],
			trackIds: ['t1', 't2']
		});
		const reads = await Promise.all([F2, F3].map((sourceId) => readFolder({ sourceId, libraryId: 'lib-a' })));
		await storeFolderReads(reads);
		expect((await db.albums.toCollection().primaryKeys()).sort()).toEqual(['album-e', 'album-y']);
		const tracks = await db.tracks.toArray();
		expect(tracks.map(({ albumId, sourceId }) => `${albumId} ${sourceId}`).sort()).toEqual([
			...Array(2).fill(`album-e ${F3}`),
			...Array(2).fill(`album-y ${F2}`)
		]);
	});
});

describe('a rebuild onto a copy whose album tag was corrected', () => {
	const match = { ...handMatch({}), resolutionStatus: 'manual-resolution-needed' };
	const content = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
	const kept = { musicbrainz_albumid: 'release-1', createdAt };

	it.each([
		['Resync', 'in another library', B1, () => reimportAlbum({ albumId: 'album-x' })],
		['Resync', 'in the same library', F2, () => reimportAlbum({ albumId: 'album-x' })],
		[
			'Resolve',
			'in another library',
			B1,
			() => resolveAlbumSource({ albumId: 'album-x', sourceId: F1, libraryId: 'lib-a' })
		]
	])('%s keeps the match and the date of the copy %s, read with it', async (_, __, copy, rebuild) => {
		await addFolders(F1, copy);
		folderContents.set(F1, content);
		folderContents.set(copy, content);
		await ingest(F1);
		await ingest(copy);
		await db.albums.update('album-x', match);
		folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
		await rebuild();
		expect(await db.albums.get('album-y')).toMatchObject({ ...kept, sourceIds: [F1] });
		expect(await db.albums.get('album-x')).toMatchObject({
			...kept,
			sourceIds: [copy],
			libraryIds: [libraryOf(copy)],
			tracks: 2
		});
		// Its tracks were the corrected folder's: the copy left is read with the rebuild.
		const tracks = await db.tracks.where('albumId').equals('album-x').toArray();
		expect(tracks.map(({ sourceId }) => sourceId)).toEqual([copy, copy]);
		expect(await synced(copy)).toBe(FolderSyncStatus.COMPLETE);
	});

	const S1 = 'smb::lib-s::Artist/Album';
	it.each([
		['cannot be read', new Error('SMB connect failed: refused'), [B1, S1], undefined],
		// Read whole, the copy retagged is stored as what it reads as.
		['reads as another album', { ...content, albumId: 'album-z', title: 'Retagged' }, [S1], [B1]]
	])(
		'takes the tracks from the next copy that reads when the first left %s',
		async (_, first, left, other) => {
			await addFolders(F1, B1, S1);
			for (const sourceId of [F1, B1, S1]) folderContents.set(sourceId, content);
			for (const sourceId of [F1, B1, S1]) await ingest(sourceId);
			await db.albums.update('album-x', match);
			folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
			folderContents.set(B1, first);
			await reimportAlbum({ albumId: 'album-x' });
			expect(await db.albums.get('album-x')).toMatchObject({
				...kept,
				sourceIds: left,
				sourceId: S1,
				tracks: 2
			});
			const tracks = await db.tracks.where('albumId').equals('album-x').toArray();
			expect(tracks.map(({ sourceId }) => sourceId)).toEqual([S1, S1]);
			expect((await db.albums.get('album-z'))?.sourceIds).toEqual(other);
		}
	);

	it('keeps the date of the album in each of its copies retagged to albums of their own', async () => {
		await addFolders(F1, B1);
		for (const sourceId of [F1, B1]) folderContents.set(sourceId, content);
		for (const sourceId of [F1, B1]) await ingest(sourceId);
		await db.albums.update('album-x', match);
		folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
		folderContents.set(B1, { ...content, albumId: 'album-z', title: 'Retagged' });
		await reimportAlbum({ albumId: 'album-x' });
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y', 'album-z']);
		expect(await db.albums.get('album-y')).toMatchObject({ createdAt, sourceIds: [F1] });
		expect(await db.albums.get('album-z')).toMatchObject({ createdAt, sourceIds: [B1] });
	});

	it('leaves the copy to the next ingest when it cannot be read', async () => {
		await storeWithCopy(content);
		folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
		folderContents.set(B1, new Error('SMB connect failed: refused'));
		await reimportAlbum({ albumId: 'album-x' });
		expect(await db.albums.get('album-y')).toMatchObject({ sourceIds: [F1], tracks: 2 });
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [B1] });
		expect(await synced(B1)).toBe(FolderSyncStatus.PENDING);
	});
});

describe('what the user made of an album and its tracks', () => {
	const content = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
	const marks = async () => ({
		likes: (await db.likes.toArray()).map(({ itemId, type }) => `${type}:${itemId}`).sort(),
		playlist: (await db.playlistTracks.toArray()).map(({ trackId }) => trackId),
		lyrics: (await db.lyrics.toArray()).map(({ trackId, content }) => `${trackId}:${content}`).sort(),
		covers: (await db.covers.toArray()).map(({ albumId }) => albumId)
	});

	async function madeByUser() {
		await addFolders(F1);
		if (!folderContents.has(F1)) folderContents.set(F1, content);
		await ingest(F1);
		const [first, second] = await trackIds('album-x');
		await db.likes.bulkAdd([
			{ itemId: 'album-x', type: 'album', date: '2025-01-01' },
			{ itemId: second, type: 'track', date: '2025-01-01' }
		]);
		await db.playlistTracks.add({ playlistId: 'p', trackId: second, position: 0, addedAt: '2025-01-01' });
		await db.lyrics.put({
			trackId: second,
			content: 'fetched',
			language: 'en',
			createdAt: '',
			updatedAt: ''
		});
		await db.covers.put({ albumId: 'album-x', paths: ['x.jpg'], coverCheckedAt: '', updatedAt: '' });
		return { first, second };
	}

	/** What the user made of the album, then its copy in another library read. */
	async function madeByUserWithCopy() {
		await madeByUser();
		await addFolders(B1);
		folderContents.set(B1, content);
		await ingest(B1);
	}

	it('stays with the tracks of its folder renamed, whose files keep their ids', async () => {
		folderContents.set(F1, { ...content, trackIds: ['t1', 't2'] });
		await madeByUser();
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2);
		folderContents.set(F2, { ...content, trackIds: ['t1', 't2'] });
		await ingest(F2);
		expect((await db.tracks.toArray()).map(({ sourceId }) => sourceId)).toEqual([F2, F2]);
		expect(await marks()).toEqual({
			likes: ['album:album-x', 'track:t2'],
			playlist: ['t2'],
			lyrics: ['t1:la la', 't2:fetched'],
			covers: ['album-x']
		});
	});

	it('moves with the album and its tracks to the ids a corrected album tag gives them', async () => {
		await madeByUser();
		folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
		await ingest(F1);
		const [first, second] = await trackIds('album-y');
		expect(await marks()).toEqual({
			likes: ['album:album-y', `track:${second}`].sort(),
			playlist: [second],
			lyrics: [`${first}:la la`, `${second}:fetched`].sort(),
			covers: ['album-y']
		});
	});

	it('moves with the tracks of its folder renamed and retagged, not to those of a new edition stored with it that take the ids they had', async () => {
		folderContents.set(F1, { ...content, trackIds: ['t1', 't2'] });
		await madeByUser();
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2, F3);
		folderContents.set(F2, { ...content, albumId: 'album-y', title: 'Corrected', trackIds: ['y1', 'y2'] });
		folderContents.set(F3, { ...content, albumId: 'album-e', lengths: [300, 310], trackIds: ['t1', 't2'] });
		const reads = await Promise.all([F2, F3].map((sourceId) => readFolder({ sourceId, libraryId: 'lib-a' })));
		await storeFolderReads(reads);
		expect(await marks()).toEqual({
			likes: ['album:album-y', 'track:y2'],
			playlist: ['y2'],
			lyrics: ['t1:la la', 'y1:la la', 'y2:fetched'],
			covers: ['album-y']
		});
	});

	it('moves with the tracks of one disc’s folder, renamed and retagged, while the other disc’s folder is gone too', async () => {
		await addFolders(F1, F3);
		folderContents.set(F1, { ...content, trackIds: ['x-1', 'x-2'] });
		folderContents.set(F3, { ...content, disc: 2, files: ['03.flac', '04.flac'], trackIds: ['x-3', 'x-4'] });
		await ingest(F1);
		await ingest(F3);
		await db.likes.add({ itemId: 'x-2', type: 'track', date: '2025-01-01' });
		await db.playlistTracks.add({ playlistId: 'p', trackId: 'x-2', position: 0, addedAt: '2025-01-01' });
		await db.folders.bulkUpdate([F1, F3].map((key) => ({ key, changes: { state: FolderState.missing } })));
		await addFolders(F2);
		folderContents.set(F2, { ...content, albumId: 'album-y', title: 'Corrected', trackIds: ['y-1', 'y-2'] });
		await ingest(F2);
		expect(await marks()).toMatchObject({ likes: ['track:y-2'], playlist: ['y-2'] });
	});

	it('moves with the tracks of a folder retagged to the album it reads as, though its old album keeps them till the copy it is left with is read', async () => {
		await madeByUserWithCopy();
		folderContents.set(F1, { ...content, albumId: 'album-y', title: 'Corrected' });
		folderContents.set(B1, new Error('SMB connect failed: refused'));
		await ingest(F1);
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [B1], tracks: 2 });
		const [, second] = await trackIds('album-y');
		// The album like stays, and goes with the folder too, which continues the album elsewhere.
		expect(await marks()).toMatchObject({
			likes: ['album:album-x', 'album:album-y', `track:${second}`],
			playlist: [second]
		});
	});

	it('is shared with the album a copy of it, retagged, reads as, while the album stays with its own folder', async () => {
		await madeByUserWithCopy();
		folderContents.set(B1, { ...content, albumId: 'album-y', title: 'Corrected' });
		await ingest(B1);
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F1], tracks: 2 });
		expect(await db.albums.get('album-y')).toMatchObject({ sourceIds: [B1], tracks: 2 });
		expect((await marks()).likes.filter((like) => like.startsWith('album:'))).toEqual([
			'album:album-x',
			'album:album-y'
		]);
	});

	// Track ids come of the tags, which a rename keeps.
	it('stays with the tracks of a renamed folder through its fast read and its whole one', async () => {
		folderContents.set(F1, { ...content, trackIds: ['t-1', 't-2'] });
		const { second } = await madeByUser();
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2);
		folderContents.set(F2, { ...content, trackIds: ['t-1', 't-2'] });
		await ingest(F2, true);
		await ingest(F2);
		expect(await trackIds('album-x')).toContain(second);
		expect((await marks()).playlist).toEqual([second]);
		expect((await marks()).likes).toContain(`track:${second}`);
	});

	it('moves to the tracks of its folder renamed and retagged, read fast then whole, where a fast read of the folder it left was stored over its whole one', async () => {
		folderContents.set(F1, { ...content, trackIds: ['t1', 't2'] });
		await madeByUser();
		// "Reset library" whose deep pass was stopped: the folder keeps the tracks of its whole read.
		await ingest(F1, true);
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2);
		folderContents.set(F2, { ...content, trackIds: ['y1', 'y2'] });
		await ingest(F2, true);
		await ingest(F2);
		expect(await marks()).toEqual({
			likes: ['album:album-x', 'track:y2'],
			playlist: ['y2'],
			lyrics: ['y1:la la', 'y2:fetched'],
			covers: ['album-x']
		});
	});

	it('goes with an album whose folder is gone for good', async () => {
		await madeByUser();
		await db.folders.update(F1, { state: FolderState.missing });
		await reconcileMissingSources();
		expect(await db.albums.count()).toBe(0);
		expect(await marks()).toEqual({ likes: [], playlist: [], lyrics: [], covers: [] });
	});
});

describe('reimportAlbum and resolveAlbumSource', () => {
	/** The album's one stored track is the first file of the folder `readFrom`, which a rebuild reads. */
	async function storedWithSources(
		sourceIds: string[],
		fields: Partial<AlbumRecord> = {},
		readFrom = sourceIds[0]
	) {
		await addFolders(...sourceIds);
		await db.albums.put(album('album-x', { sourceIds, sourceId: sourceIds[0], ...fields }));
		await db.tracks.put(track('old-1', 'album-x', { sourceRef: `/music/album-x-${readFrom}-1.flac` }));
	}

	it.each(fileNamings)(
		'takes the place of the gone folder of the album a resync reads as, its album tag put back, its files %s',
		async (_, renamed) => {
			const content = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
			await addFolders(F1);
			folderContents.set(F1, content);
			await ingest(F1);
			// Renamed and retagged, its files named anew: nothing tied the folder to the album it was.
			await db.folders.update(F1, { state: FolderState.missing });
			await addFolders(F2);
			const other = ['01 x.flac', '02 x.flac'];
			folderContents.set(F2, { ...content, files: other, albumId: 'album-y', title: 'Corrected' });
			await ingest(F2);
			folderContents.set(F2, { ...content, files: renamed });
			await reimportAlbum({ albumId: 'album-y' });
			expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [F2], tracks: 2 });
			const held = await db.tracks.where('albumId').equals('album-x').toArray();
			expect(held.map((track) => track.sourceRef).sort()).toEqual(renamed.map((name) => `${F2}/${name}`));
			expect(await db.albums.get('album-y')).toBeUndefined();
		}
	);

	it('leaves no track of the album behind when its folder, retagged to another release group, reads with the same track ids', async () => {
		await addFolders(F1);
		folderContents.set(F1, { albumId: 'album-x', tracks: 2, trackIds: ['t1', 't2'] });
		await ingest(F1);
		folderContents.set(F1, { albumId: 'album-y', tracks: 2, trackIds: ['t1', 't2'] });
		await reimport();
		expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-y']);
		expect((await db.tracks.toArray()).map(({ albumId }) => albumId)).toEqual(['album-y', 'album-y']);
	});

	it('reads the primary folder again and sends the other folders, which it keeps, back to be read', async () => {
		await storedWithSources([F1, B1], { libraryIds: ['lib-a', 'lib-b'] });
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		const result = await reimportAlbum({ albumId: 'album-x' });
		expect(result.tracks).toHaveLength(2);
		expect(await trackIds('album-x')).toEqual([`album-x-${F1}-1`, `album-x-${F1}-2`]);
		expect(await db.albums.get('album-x')).toMatchObject({
			sourceIds: [F1, B1],
			libraryIds: ['lib-a', 'lib-b'],
			createdAt: '2024-01-01T00:00:00.000Z'
		});
		expect([await synced(F1), await synced(B1)]).toEqual([
			FolderSyncStatus.COMPLETE,
			FolderSyncStatus.PENDING
		]);
	});

	it('keeps the copy in another library with the album through a resync, once the folder read is renamed and retagged', async () => {
		const content = { albumId: 'album-x', tracks: 2, files: ['01.flac', '02.flac'], lengths: [181, 240] };
		await storeWithCopy(content);
		await reimportAlbum({ albumId: 'album-x' });
		await db.folders.update(F1, { state: FolderState.missing });
		await addFolders(F2);
		folderContents.set(F2, { ...content, albumId: 'album-y', title: 'Corrected' });
		await ingest(F2);
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [B1], createdAt: expect.any(String) });
		await ingest(B1);
		expect(await db.albums.get('album-x')).toMatchObject({ sourceIds: [B1], tracks: 2 });
	});

	it.each([
		['a folder that cannot be read', () => folderContents.set(F1, new Error('File error: gone'))],
		['a source without a folder record', () => db.folders.delete(B1)]
	])('leaves album, tracks and folders as they were after %s', async (_, breakIt) => {
		await storedWithSources([F1, B1], { libraryIds: ['lib-a', 'lib-b'] });
		folderContents.set(F1, { albumId: 'album-x', tracks: 2 });
		await breakIt();
		const before = await Promise.all([db.albums.toArray(), db.tracks.toArray(), db.folders.toArray()]);
		await expect(reimportAlbum({ albumId: 'album-x' })).rejects.toThrow();
		expect(await Promise.all([db.albums.toArray(), db.tracks.toArray(), db.folders.toArray()])).toEqual(
			before
		);
	});

	it('resolves an album from the chosen folder alone, without its mark', async () => {
		await storedWithSources([F2, F3], { resolutionStatus: 'manual-resolution-needed' }, F3);
		folderContents.set(F3, { albumId: 'album-x', tracks: 3 });
		await resolveAlbumSource({ albumId: 'album-x', sourceId: F3, libraryId: 'lib-a' });
		const resolved = await db.albums.get('album-x');
		expect(resolved).toMatchObject({ sourceIds: [F3], sourceId: F3, createdAt: '2024-01-01T00:00:00.000Z' });
		expect(resolved).not.toHaveProperty('resolutionStatus');
		expect(await synced(F2)).toBe(FolderSyncStatus.PENDING);
	});

	it.each([
		[{ albumId: 'nope', sourceId: F1 }, {}, 'Album not found: nope'],
		[{ albumId: 'album-x', sourceId: F1 }, {}, 'Album is not resolvable: undefined'],
		[
			{ albumId: 'album-x', sourceId: F1 },
			{ resolutionStatus: 'manual-resolution-needed' },
			`Source ${F1} is not in album sources: ${F2},${F3}`
		]
	] as const)('refuses %o with its reason', async (choice, fields, message) => {
		await storedWithSources([F2, F3], fields);
		await expect(resolveAlbumSource({ ...choice, libraryId: 'lib-a' })).rejects.toThrow(message);
		expect(await trackIds('album-x')).toEqual(['old-1']);
	});
});

describe('reconcileMissingSources', () => {
	async function missing(...sourceIds: string[]) {
		await db.folders.bulkUpdate(sourceIds.map((key) => ({ key, changes: { state: FolderState.missing } })));
	}

	it('deletes, reads again or marks each album by the folders it has left', async () => {
		await addFolders(F1, F2, F3, B1);
		await db.albums.bulkPut([
			album('gone', { sourceIds: [B1], sourceId: B1, libraryIds: ['lib-b'], libraryId: 'lib-b' }),
			album('auto', { sourceIds: [F1, F2], sourceId: F1 }),
			album('manual', { sourceIds: [F1, F2, F3], sourceId: F1 }),
			album('untouched', { sourceIds: [F2], sourceId: F2 })
		]);
		await db.tracks.bulkPut([track('g1', 'gone'), track('a1', 'auto'), track('m1', 'manual')]);
		folderContents.set(F2, { albumId: 'auto', tracks: 2 });
		await missing(F1, B1);

		expect(await reconcileMissingSources()).toEqual({ autoResolved: 1, deleted: 1, manualRequired: 1 });
		expect(await db.albums.get('gone')).toBeUndefined();
		expect(await trackIds('gone')).toEqual([]);
		expect(await db.albums.get('auto')).toMatchObject({ sourceIds: [F2], sourceId: F2 });
		expect(await trackIds('auto')).toEqual([`auto-${F2}-1`, `auto-${F2}-2`]);
		expect(await db.albums.get('manual')).toMatchObject({
			sourceIds: [F2, F3],
			sourceId: F2,
			libraryIds: ['lib-a'],
			resolutionStatus: 'manual-resolution-needed'
		});
		expect(await trackIds('manual')).toEqual(['m1']);
		expect((await db.folders.toCollection().primaryKeys()).sort()).toEqual([F2, F3].sort());
	});

	it.each([
		[
			'cannot be read',
			new Error('SMB connect failed: refused'),
			'RECONCILE | Source left cannot be read |',
			{ message: 'SMB connect failed: refused' }
		],
		[
			'reads only in part',
			{ albumId: 'auto', tracks: 1, failed: 1 },
			'RECONCILE | Source left reads only in part |',
			{ unread: 1 }
		]
	])(
		'does nothing without missing folders, and passes over an album whose one folder left %s',
		async (_, content, warning, details) => {
			await addFolders(F1, F2, F3, B1);
			await db.albums.put(album('auto', { sourceIds: [F1, F2], sourceId: F1 }));
			await db.albums.put(album('manual', { sourceIds: [F3, F2, B1], sourceId: F3 }));
			await db.tracks.bulkPut([track('a1', 'auto'), track('a2', 'auto')]);
			expect(await reconcileMissingSources()).toEqual({ autoResolved: 0, deleted: 0, manualRequired: 0 });
			folderContents.set(F2, content);
			await missing(F1, F3);
			// The rest of the pass still runs, and the album waits, untouched, for the next one.
			expect(await reconcileMissingSources()).toEqual({ autoResolved: 0, deleted: 0, manualRequired: 1 });
			expect(await db.albums.get('auto')).toMatchObject({ sourceIds: [F1, F2] });
			expect(await trackIds('auto')).toEqual(['a1', 'a2']);
			expect(await db.folders.get(F1)).toBeDefined();
			expect(console.warn).toHaveBeenCalledWith(
				warning,
				expect.objectContaining({ albumId: 'auto', sourceId: F2, ...details })
			);
			folderContents.set(F2, { albumId: 'auto', tracks: 2 });
			expect(await reconcileMissingSources()).toEqual({ autoResolved: 1, deleted: 0, manualRequired: 0 });
			expect(await db.albums.get('auto')).toMatchObject({ sourceIds: [F2] });
			expect(await db.folders.get(F1)).toBeUndefined();
		}
	);

	it.each([
		['cannot be read', () => new Error('SMB connect failed: refused')],
		['reads only in part', () => ({ albumId: 'auto', tracks: 1, failed: 1 })]
	])(
		'marks an album whose one folder left %s for a choice once it failed so on a later pass, to be rebuilt from what is left',
		async (_, failing) => {
			await addFolders(F1, B1);
			await db.albums.put(album('auto', { sourceIds: [F1, B1], sourceId: F1 }));
			await db.tracks.bulkPut([track('a1', 'auto'), track('a2', 'auto')]);
			await missing(F1);
			folderContents.set(B1, failing());
			const none = { autoResolved: 0, deleted: 0, manualRequired: 0 };
			expect(await reconcileMissingSources()).toEqual(none);
			// A failure of another kind on the next pass is a first failure again.
			folderContents.set(B1, new Error('Folder items not found: ' + B1));
			expect(await reconcileMissingSources()).toEqual(none);
			expect((await db.albums.get('auto'))?.resolutionStatus).toBeUndefined();
			folderContents.set(B1, failing());
			expect(await reconcileMissingSources()).toEqual(none);
			expect(await reconcileMissingSources()).toEqual({ ...none, manualRequired: 1 });
			expect(await db.albums.get('auto')).toMatchObject({
				sourceIds: [B1],
				sourceId: B1,
				libraryIds: ['lib-b'],
				libraryId: 'lib-b',
				resolutionStatus: 'manual-resolution-needed'
			});
			expect(await trackIds('auto')).toEqual(['a1', 'a2']);
			expect(await db.folders.get(F1)).toBeUndefined();
			expect(await reconcileMissingSources()).toEqual(none);

			folderContents.set(B1, { albumId: 'auto', tracks: 1, failed: 1 });
			const rebuilt = await resolveAlbumSource({ albumId: 'auto', sourceId: B1, libraryId: 'lib-b' });
			expect(rebuilt.errors).toHaveLength(1);
			const stored = await db.albums.get('auto');
			expect(stored).toMatchObject({ sourceIds: [B1], sourceId: B1, libraryIds: ['lib-b'] });
			expect(stored?.resolutionStatus).toBeUndefined();
			expect(await trackIds('auto')).toEqual([`auto-${B1}-1`]);
		}
	);

	it('drops the gone disc of an album once the read of another album’s folder left, the last of the library to store, is stored in the same pass', async () => {
		const [CD1, CD2, CD3] = [`${F3}/CD1`, `${F3}/CD2`, `${F3}/CD3`];
		await addFolders(F1, F2, CD1, CD2, CD3);
		await db.folders.bulkUpdate(
			[F1, CD1, CD2, CD3].map((key) => ({ key, changes: { synced: FolderSyncStatus.COMPLETE } }))
		);
		// Its read failed at the last ingest: the library's one folder whose content is not stored.
		await db.folders.update(F2, { synced: FolderSyncStatus.FAILED });
		await db.albums.bulkPut([
			album('auto', { sourceIds: [F1, F2], sourceId: F1 }),
			album('discs', { sourceIds: [CD1, CD2, CD3], sourceId: CD1 })
		]);
		await db.tracks.bulkPut([
			track('a1', 'auto'),
			...[CD1, CD2, CD3].map((sourceId, i) => track(`d${i + 1}`, 'discs', { sourceId }))
		]);
		folderContents.set(F2, { albumId: 'auto', tracks: 2 });
		await missing(F1, CD1);
		expect(await reconcileMissingSources()).toEqual({ autoResolved: 2, deleted: 0, manualRequired: 0 });
		expect(await db.albums.get('discs')).toMatchObject({ sourceIds: [CD2, CD3], sourceId: CD2 });
		expect(await trackIds('discs')).toEqual(['d2', 'd3']);
	});

	it('keeps the match and the creation time of the album it reads again from the folder left', async () => {
		await addFolders(F1, F2);
		const ids = { musicbrainz_releasegroupid: 'group-1', musicbrainz_albumid: 'release-1' };
		await db.albums.put(
			album('auto', {
				...ids,
				musicbrainz_albumartistid: ['artist-1'],
				musicbrainz: { status: 'matched', source: 'api', matchedAt: '2025-01-01T00:00:00Z' },
				sourceIds: [F1, F2],
				sourceId: F1,
				createdAt: '2020-05-05T00:00:00.000Z'
			})
		);
		folderContents.set(F2, { albumId: 'auto', tracks: 2 });
		await missing(F1);
		expect(await reconcileMissingSources()).toMatchObject({ autoResolved: 1 });
		expect(await db.albums.get('auto')).toMatchObject({
			...ids,
			musicbrainz: { status: 'tagged', source: 'api' },
			sourceIds: [F2],
			createdAt: '2020-05-05T00:00:00.000Z'
		});
	});
});
