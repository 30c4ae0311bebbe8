// The ids under which a store writes its tracks. A track's plain id comes from its tags alone (album
// artist, album and title), so files of two albums tagged alike, or with only an artist tag, share it, as
// may same-titled tracks of two folders of one album; the row written later would replace the other's, and
// its album would count a track it no longer holds. Such a track gets an id of its own, made from its
// album and its place there. The plain id stays wherever it is unique, as stored records and peers use it;
// and a track that has its own id keeps it at every re-read, since likes and playlists point at it.
import { db, distinct } from '$lib/db/database';
import type { TrackRecord } from '$lib/db/records';
import { hashId } from '$lib/platform/hash-id';

/**
 * The tracks one write gives an album, with the album's folders once the store is written, and the lyrics
 * the read found for them.
 */
export interface TrackGroup {
	album: { albumId: string; sourceIds: string[] };
	tracks: TrackRecord[];
	lyrics?: { trackId: string }[];
}

/** Who holds an id: a stored row, or a track of an earlier group of the same store. */
interface Holder {
	albumId: string;
	sourceId: string | undefined;
	/** Of another album: the row is one that album still shows, its folder being one the album holds. */
	live: boolean;
}

const ownId = (track: TrackRecord, albumId: string) =>
	hashId(`${track.trackId}-${albumId}-${track.disk?.no}-${track.track?.no}`, 'track');

/**
 * A row of the album itself stands beside the track only where it is of another folder the album holds
 * once written: one a folder left behind, which the track's folder took the place of, is the track's to
 * rewrite.
 */
function idFor(
	track: TrackRecord,
	{ albumId, sourceIds }: TrackGroup['album'],
	holders: Map<string, Holder>
) {
	const own = ownId(track, albumId);
	if (holders.get(own)?.albumId === albumId) return own;
	const plain = holders.get(track.trackId);
	if (!plain) return track.trackId;
	const stands =
		plain.albumId === albumId
			? !!plain.sourceId && plain.sourceId !== track.sourceId && sourceIds.includes(plain.sourceId)
			: plain.live;
	if (!stands) return track.trackId;
	return holders.has(own) ? hashId(`${own}-${track.sourceId}`, 'track') : own;
}

async function storedHolders(groups: TrackGroup[]): Promise<Map<string, Holder>> {
	const keys = distinct(
		groups.flatMap(({ album, tracks }) =>
			tracks.flatMap((track) => [track.trackId, ownId(track, album.albumId)])
		)
	);
	const rows = (await db.tracks.bulkGet(keys)).filter((row): row is TrackRecord => row !== undefined);
	const albumIds = distinct(rows.map((row) => row.albumId));
	const albums = new Map((await db.albums.bulkGet(albumIds)).map((album, i) => [albumIds[i], album]));
	return new Map(
		rows.map((row) => {
			const album = albums.get(row.albumId);
			const live = !!album && (!row.sourceId || !album.sourceIds || album.sourceIds.includes(row.sourceId));
			return [row.trackId, { albumId: row.albumId, sourceId: row.sourceId, live }];
		})
	);
}

/**
 * The groups, in order, with each track under the id it is to be written with, and the lyrics following
 * their tracks. Runs inside the store's transaction over at least the albums and tracks, after anything
 * the store takes out, so that an album it replaces no longer holds the ids.
 */
export async function settleTrackIds<G extends TrackGroup>(groups: G[]): Promise<G[]> {
	const holders = await storedHolders(groups);
	return groups.map((group) => {
		const { albumId } = group.album;
		const renamed = new Map<string, string>();
		const tracks = group.tracks.map((track) => {
			const trackId = idFor(track, group.album, holders);
			holders.set(trackId, { albumId, sourceId: track.sourceId, live: true });
			if (trackId === track.trackId) return track;
			renamed.set(track.trackId, trackId);
			return { ...track, trackId };
		});
		if (renamed.size === 0) return group;
		const lyrics = group.lyrics?.map((entry) => ({
			...entry,
			trackId: renamed.get(entry.trackId) ?? entry.trackId
		}));
		return { ...group, tracks, ...(lyrics && { lyrics }) };
	});
}
