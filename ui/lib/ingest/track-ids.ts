// The ids under which a store writes its tracks. A track's plain id comes from its tags alone (album
// artist, album and title), so files of two albums tagged alike, or with only an artist tag, share it, as
// may same-titled tracks of two folders of one album; the row written later would replace the other's, and
// its album would count a track it no longer holds. Such a track gets an id of its own, made from its
// album and its place there. The plain id stays wherever it is unique, as stored records and peers use it;
// and a track that has its own id keeps it at every re-read, since likes and playlists point at it.
import { db, distinct } from '$lib/db/database';
import type { AlbumRecord, TrackRecord } from '$lib/db/records';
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
	/** The row's album is stored. */
	stored: boolean;
	/** Of another album: the row is one that album still shows, its folder being one the album holds. */
	live: boolean;
}

const ownId = (track: TrackRecord, albumId: string) =>
	hashId(`${track.trackId}-${albumId}-${track.disk?.no}-${track.track?.no}`, 'track');

/** The stored rows the ids are weighed against. */
interface StoredRows {
	/** The rows under the tracks' plain ids, and, as the store goes on, the ids its earlier groups took. */
	holders: Map<string, Holder>;
	/**
	 * Of each album, those of its stored rows the store may give a track of it: a row under a track's own id
	 * is nearly always of its album.
	 */
	albumRows: Map<string, Set<string>>;
}

/**
 * A row of the album itself stands beside the track only where it is of another folder the album holds
 * once written: one a folder left behind, which the track's folder took the place of, is the track's to
 * rewrite. Hands back `{ own }` where the track is to have its own id unless a stored row of another album
 * holds it, which only a look at that row tells.
 */
function idFor(
	track: TrackRecord,
	{ albumId, sourceIds }: TrackGroup['album'],
	stored: StoredRows
): string | { own: string } {
	const own = ownId(track, albumId);
	const ownHolder = stored.holders.get(own);
	if (ownHolder ? ownHolder.albumId === albumId : stored.albumRows.get(albumId)?.has(own)) return own;
	const plain = stored.holders.get(track.trackId);
	if (!plain) return track.trackId;
	// Another album keeps the rows of a folder gone, which it no longer holds, while it waits for a source
	// choice or for a copy to be read: only a row of the track's own folder, which reads as this album now,
	// was left behind.
	const stands =
		plain.albumId === albumId
			? !!plain.sourceId && plain.sourceId !== track.sourceId && sourceIds.includes(plain.sourceId)
			: plain.live || (plain.stored && plain.sourceId !== track.sourceId);
	if (!stands) return track.trackId;
	if (stored.holders.has(own) || stored.albumRows.get(albumId)?.has(own)) return sourcedId(own, track);
	return { own };
}

const sourcedId = (own: string, track: TrackRecord) => hashId(`${own}-${track.sourceId}`, 'track');

/**
 * The rows under the plain ids and, of each album, its rows under its tracks' own ids, the only ones a
 * track is weighed against: of albums the store's transaction has read the tracks of, as they are now,
 * from there; the others by key, together, one lookup each, where a look through the album's rows by its
 * index cost ten lookups (a first read of a folder brings one track). `knownAlbums` holds albums read in
 * the transaction as they still are.
 */
async function storedRows(
	groups: TrackGroup[],
	known: Map<string, TrackRecord[]>,
	knownAlbums: Map<string, AlbumRecord | undefined>
): Promise<StoredRows> {
	const knownRows = new Map([...known.values()].flat().map((row) => [row.trackId, row]));
	const plainIds = distinct(groups.flatMap(({ tracks }) => tracks.map((track) => track.trackId)));
	const ownIds = new Map<string, string[]>();
	for (const { album, tracks } of groups) {
		if (known.has(album.albumId)) continue;
		const ids = ownIds.get(album.albumId) ?? [];
		ownIds.set(album.albumId, [...ids, ...tracks.map((track) => ownId(track, album.albumId))]);
	}
	const keys = distinct([...plainIds, ...[...ownIds.values()].flat()]).filter((id) => !knownRows.has(id));
	const found = await db.tracks.bulkGet(keys);
	const foundRows = new Map(keys.flatMap((key, i) => (found[i] ? [[key, found[i]] as const] : [])));
	const rows = plainIds.flatMap((id) => knownRows.get(id) ?? foundRows.get(id) ?? []);
	const rowAlbumIds = distinct(rows.map((row) => row.albumId));
	const unknownAlbums = rowAlbumIds.filter((id) => !knownAlbums.has(id));
	const read = await db.albums.bulkGet(unknownAlbums);
	const albums = new Map([...knownAlbums, ...unknownAlbums.map((id, i) => [id, read[i]] as const)]);
	const holders = new Map(
		rows.map((row) => {
			const album = albums.get(row.albumId);
			const live = !!album && (!row.sourceId || !album.sourceIds || album.sourceIds.includes(row.sourceId));
			return [row.trackId, { albumId: row.albumId, sourceId: row.sourceId, stored: !!album, live }];
		})
	);
	const albumRows = new Map([
		...[...known].map(([albumId, held]) => [albumId, new Set(held.map((row) => row.trackId))] as const),
		...[...ownIds].map(
			([albumId, ids]) =>
				[
					albumId,
					new Set(ids.filter((id) => (knownRows.get(id) ?? foundRows.get(id))?.albumId === albumId))
				] as const
		)
	]);
	return { holders, albumRows };
}

/**
 * The groups, in order, with each track under the id it is to be written with, and the lyrics following
 * their tracks. Runs inside the store's transaction over at least the albums and tracks, after anything
 * the store takes out, so that an album it replaces no longer holds the ids. `known` holds albums' stored
 * tracks, by album, read in the transaction as they still are.
 */
export async function settleTrackIds<G extends TrackGroup>(
	groups: G[],
	known: Map<string, TrackRecord[]> = new Map(),
	knownAlbums: Map<string, AlbumRecord | undefined> = new Map()
): Promise<G[]> {
	const stored = await storedRows(groups, known, knownAlbums);
	const settled: G[] = [];
	for (const group of groups) {
		const { albumId } = group.album;
		const renamed = new Map<string, string>();
		const tracks: TrackRecord[] = [];
		for (const track of group.tracks) {
			const choice = idFor(track, group.album, stored);
			// Awaited only here, on the database's own request: the transaction follows no other awaits.
			const trackId =
				typeof choice === 'string'
					? choice
					: (await db.tracks.get(choice.own))
						? sourcedId(choice.own, track)
						: choice.own;
			stored.holders.set(trackId, { albumId, sourceId: track.sourceId, stored: true, live: true });
			if (trackId === track.trackId) {
				tracks.push(track);
				continue;
			}
			renamed.set(track.trackId, trackId);
			tracks.push({ ...track, trackId });
		}
		if (renamed.size === 0) {
			settled.push(group);
			continue;
		}
		const lyrics = group.lyrics?.map((entry) => ({
			...entry,
			trackId: renamed.get(entry.trackId) ?? entry.trackId
		}));
		settled.push({ ...group, tracks, ...(lyrics && { lyrics }) });
	}
	return settled;
}
