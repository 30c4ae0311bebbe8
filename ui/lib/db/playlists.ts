// Playlists and their entries; the program itself uses one, the system playlist "Listen Later".
import { Dexie } from 'dexie';
import { db } from './database';
import type { PlaylistRecord, PlaylistTrackRecord } from './records';

export const LISTEN_LATER_ID = 'listen-later';

export interface PlaylistEntryTarget {
	playlistId: string;
	trackId: string;
}

function entriesInOrder(playlistId: string) {
	return db.playlistTracks
		.where('[playlistId+position]')
		.between([playlistId, Dexie.minKey], [playlistId, Dexie.maxKey]);
}

function entryOf({ playlistId, trackId }: PlaylistEntryTarget) {
	return db.playlistTracks.where('[playlistId+trackId]').equals([playlistId, trackId]);
}

export function listPlaylistTracks(playlistId: string): Promise<PlaylistTrackRecord[]> {
	return entriesInOrder(playlistId).toArray();
}

async function touchPlaylist(playlistId: string): Promise<void> {
	await db.playlists.update(playlistId, { updatedAt: new Date().toISOString() });
}

/** A track already in the playlist changes nothing, not even the playlist's time. */
export async function addTrackToPlaylist(target: PlaylistEntryTarget): Promise<void> {
	await db.transaction('rw', db.playlists, db.playlistTracks, async () => {
		if ((await entryOf(target).count()) > 0) return;
		const position = await db.playlistTracks.where('playlistId').equals(target.playlistId).count();
		await db.playlistTracks.add({ ...target, position, addedAt: new Date().toISOString() });
		await touchPlaylist(target.playlistId);
	});
}

export async function removeTrackFromPlaylist(target: PlaylistEntryTarget): Promise<void> {
	await db.transaction('rw', db.playlists, db.playlistTracks, async () => {
		const entry = await entryOf(target).first();
		if (!entry) return;
		await entryOf(target).delete();
		const later = await db.playlistTracks
			.where('[playlistId+position]')
			.between([target.playlistId, entry.position], [target.playlistId, Dexie.maxKey], false, true)
			.toArray();
		if (later.length > 0) {
			try {
				await db.playlistTracks.bulkPut(later.map((row) => ({ ...row, position: row.position - 1 })));
			} catch (error) {
				if (error instanceof Dexie.BulkError) {
					console.info('REMOVE TRACK FROM PLAYLIST FAILED |', error.failures);
				}
				throw error;
			}
		}
		await touchPlaylist(target.playlistId);
	});
}

export async function ensureListenLater(): Promise<PlaylistRecord> {
	return db.transaction('rw', db.playlists, async () => {
		const stored = await db.playlists.get(LISTEN_LATER_ID);
		if (stored) return stored;
		const now = new Date().toISOString();
		const created = { id: LISTEN_LATER_ID, name: 'Listen Later', createdAt: now, updatedAt: now };
		await db.playlists.add(created);
		return created;
	});
}

export async function addToListenLater(trackId: string): Promise<void> {
	await ensureListenLater();
	await addTrackToPlaylist({ playlistId: LISTEN_LATER_ID, trackId });
}

export async function isInListenLater(trackId: string): Promise<boolean> {
	return (await entryOf({ playlistId: LISTEN_LATER_ID, trackId }).count()) > 0;
}
