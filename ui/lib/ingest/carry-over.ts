// What a read carries over from the stored album it continues: when the album entered the library, the
// match the user or the enrichment made against MusicBrainz, and the mark that it waits for a source choice.
// Which album a read continues, the planner decides.
import type { AlbumRecord } from '$lib/db/records';
import { musicbrainzTagIds, musicbrainzTagStatus, sameMusicBrainzIds } from './records/album-builder';

/**
 * What the read keeps of the album it continues: when it entered the library; the ids of a match the user
 * or the enrichment made against MusicBrainz, while the files' tags still give the ids they gave when it
 * was made, with the status the tags give the album with those ids and the service named as their source,
 * so that the next enrichment applies the release again to the album and tracks just read; and, unless the
 * read is the resolution itself, the mark that the album waits for a source choice. Files retagged since
 * the match bring their own ids, as the user meant. A match stored before matches noted the tags is taken
 * to agree with the tags it meets first, since it may be one made by hand.
 */
export function carried(previous: AlbumRecord, read: AlbumRecord, resolving: boolean): Partial<AlbumRecord> {
	const kept: Partial<AlbumRecord> = {};
	if (previous.createdAt) kept.createdAt = previous.createdAt;
	const match = previous.musicbrainz;
	const tagIds = musicbrainzTagIds(read);
	if (match?.source === 'api' && (!match.tagIds || sameMusicBrainzIds(match.tagIds, tagIds))) {
		for (const [field, value] of Object.entries(previous)) {
			if (field.startsWith('musicbrainz_')) kept[field] = value;
		}
		const status = musicbrainzTagStatus({ ...read, ...kept, musicbrainz: undefined });
		kept.musicbrainz = { ...status, source: 'api', tagIds: match.tagIds ?? tagIds };
	}
	if (!resolving && previous.resolutionStatus) kept.resolutionStatus = previous.resolutionStatus;
	return kept;
}

/**
 * What an album that a read joins, as a copy or another disc of it, takes of the album the read continues:
 * the match the user or the enrichment made of that one, as `carried` keeps it, unless it has one of its own.
 */
export function carriedInto(
	previous: AlbumRecord,
	joined: AlbumRecord,
	read: AlbumRecord
): Partial<AlbumRecord> {
	if (joined.musicbrainz?.source === 'api') return {};
	const { createdAt: _, ...match } = carried(previous, read, true);
	return match;
}
