// What tells that two sets of tracks are the same files, or copies of the same tracks: the evidence a read
// needs to continue an album stored under another id or from another folder, and to tell a copy of an
// album's folder from a folder that holds more of its tracks.
import type { TrackRecord } from '$lib/db/records';

/** Without its extension, which an album encoded anew changes. */
export function fileName({ sourceRef = '' }: TrackRecord): string {
	const name = sourceRef.slice(sourceRef.lastIndexOf('/') + 1);
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}

// Lengths are stored in whole seconds, which a re-encoding of the same audio may round the other way.
const sameLength = (a: number, b: number) => Math.abs(a - b) <= 1;

/** The title the track's file gave it, which a match may have written over. */
export const taggedTitle = (track: TrackRecord): string => track.taggedTitle ?? track.title;

const textOf = (value: unknown) =>
	String(value ?? '')
		.trim()
		.toLowerCase();
const numberOf = (position: TrackRecord['track'] | undefined) => Number(position?.no ?? 0);
/** An untagged disc is the first. */
export const discOf = (track: TrackRecord) => numberOf(track.disk) || 1;
const placeOf = (track: TrackRecord) => `${numberOf(track.disk)}|${numberOf(track.track)}`;

/**
 * Every file of the side with fewer is on the other under its name, as long, of the same disc: the discs of
 * an album name their files alike ("01"), and neighbours' lengths may be a second apart.
 */
function sameNamesAndLengths(fewer: TrackRecord[], more: TrackRecord[]): boolean {
	const key = (track: TrackRecord) => `${discOf(track)}|${fileName(track)}`;
	const lengths = new Map(more.map((track) => [key(track), track.duration]));
	return fewer.every((track) => {
		const length = lengths.get(key(track));
		return length !== undefined && sameLength(length, track.duration);
	});
}

/**
 * Each side's tracks carry MusicBrainz track ids, and those of the side with fewer are the other's, each as
 * long. A match writes its release's ids on the stored tracks: other files tagged with that release carry
 * them too, but are not as long.
 */
function sameMusicBrainzTracks(fewer: TrackRecord[], more: TrackRecord[]): boolean {
	const ids = (tracks: TrackRecord[]) =>
		tracks.map((track) => track.musicbrainz_trackid as string | undefined);
	if (![...ids(fewer), ...ids(more)].every(Boolean)) return false;
	const lengths = new Map(more.map((track) => [track.musicbrainz_trackid, track.duration]));
	return fewer.every((track) => {
		const length = lengths.get(track.musicbrainz_trackid);
		return length !== undefined && sameLength(length, track.duration);
	});
}

/**
 * As many tracks, the same titles at the same places, as long: what a media server's tracks are known by,
 * whose item names are its own numbers and change when it numbers its items anew.
 */
function sameTitlesAndLengths(before: TrackRecord[], after: TrackRecord[]): boolean {
	if (before.length !== after.length) return false;
	const key = (track: TrackRecord) =>
		`${numberOf(track.disk)}|${numberOf(track.track)}|${textOf(track.title)}`;
	const left = new Map<string, number[]>();
	for (const track of after) left.set(key(track), [...(left.get(key(track)) ?? []), track.duration]);
	return before.every((track) => {
		const lengths = left.get(key(track)) ?? [];
		const at = lengths.findIndex((length) => sameLength(length, track.duration));
		if (at >= 0) lengths.splice(at, 1);
		return at >= 0;
	});
}

/**
 * The same files: by their MusicBrainz track ids and lengths, or, from a media server, by the titles,
 * numbers and lengths of every track, or else by name and length. Both sides must be whole reads: one
 * track tells nothing of the others. Every file before is there after, which may hold more (files added);
 * fewer files named as some before and as long are another album's as likely, where names such as "01"
 * are the rule.
 */
export function sameFiles(before: TrackRecord[], after: TrackRecord[]): boolean {
	if (before.length === 0 || after.length < before.length) return false;
	if (sameMusicBrainzTracks(before, after)) return true;
	if ([...before, ...after].some((track) => track.sourceType === 'dlna')) {
		return sameTitlesAndLengths(before, after);
	}
	return sameNamesAndLengths(before, after);
}

/**
 * The same files in another folder: there, as many of them. Names such as "01" are shared by most
 * albums, so a few files found among more tell nothing; in the folder read again they do.
 */
export function sameFilesElsewhere(before: TrackRecord[], after: TrackRecord[]): boolean {
	return before.length === after.length && sameFiles(before, after);
}

/** How many seconds the lengths of two sides' files, in order of length, are apart in all. */
export function lengthsApart(before: TrackRecord[], after: TrackRecord[]): number {
	const sorted = (tracks: TrackRecord[]) => tracks.map((track) => track.duration).sort((a, b) => a - b);
	const [left, right] = [sorted(before), sorted(after)];
	return left.reduce((sum, length, i) => sum + Math.abs(length - (right[i] ?? 0)), 0);
}

/**
 * As many tracks, each as long as the one at its place (disc and number) on the other side: weaker than
 * the same files, and taken only from the same folder read again, whose tracks were retagged.
 */
export function sameLayout(before: TrackRecord[], after: TrackRecord[]): boolean {
	if (before.length === 0 || before.length !== after.length) return false;
	const lengths = new Map(after.map((track) => [placeOf(track), track.duration]));
	return before.every((track) => {
		const length = lengths.get(placeOf(track));
		return length !== undefined && sameLength(length, track.duration);
	});
}

/**
 * Some tags a retag in place leaves as they were: the tracks' album tag, their artists, or the title of a
 * track at its place, as its file gave it before a match titled it anew. A media server that puts another
 * album in the container changes them all, where the lengths may well be alike.
 */
export function keepsSomeTags(before: TrackRecord[], after: TrackRecord[]): boolean {
	const tags = (tracks: TrackRecord[], tag: 'album' | 'artist') =>
		[...new Set(tracks.map((track) => textOf(track[tag])))].sort().join('|');
	if (tags(before, 'album') === tags(after, 'album') || tags(before, 'artist') === tags(after, 'artist'))
		return true;
	const titled = (track: TrackRecord) => `${placeOf(track)}|${textOf(taggedTitle(track))}`;
	const titles = new Set(before.map(titled));
	return after.some((track) => titles.has(titled(track)));
}

/** Whether a media server titles an album so: its album tag, maybe in another case. */
export function sameTitle(tag: unknown, title: unknown): boolean {
	const wanted = textOf(title);
	return wanted !== '' && textOf(tag) === wanted;
}

/** Whether a media server lists the tracks under this title: the album tag they all carry. */
export function titledAs(tracks: TrackRecord[], title: unknown): boolean {
	return tracks.length > 0 && tracks.every((track) => sameTitle(track.album, title));
}

/**
 * Whether the read holds a copy of one of the album's tracks (the same track of the same disc, by title, by
 * its file's MusicBrainz id, or by its file's name and length, which a match that titled the stored tracks
 * anew leaves; a media server's item names are its own numbers), as a second encoding or a copy of the
 * album's folder does; a folder that holds only other tracks of it, such as its other disc, shares none.
 */
export function sharesTracks(read: TrackRecord[], album: TrackRecord[]): boolean {
	const keys = new Set(album.map((track) => `${discOf(track)}|${textOf(track.title)}`));
	const ids = new Set(album.map((track) => track.musicbrainz_trackid).filter(Boolean));
	const sameFile = (track: TrackRecord) =>
		track.sourceType !== 'dlna' &&
		album.some(
			(held) =>
				discOf(held) === discOf(track) &&
				fileName(held) === fileName(track) &&
				sameLength(held.duration, track.duration)
		);
	return read.some(
		(track) =>
			keys.has(`${discOf(track)}|${textOf(track.title)}`) ||
			(!!track.musicbrainz_trackid && ids.has(track.musicbrainz_trackid)) ||
			sameFile(track)
	);
}

/** Whether every track of the read is of a disc the album holds no track of: more of it, not a copy. */
export function onOtherDiscs(read: TrackRecord[], album: TrackRecord[]): boolean {
	const held = new Set(album.map(discOf));
	return read.length > 0 && read.every((track) => !held.has(discOf(track)));
}

/**
 * Whether the read holds the track: a copy of it, or a track at its place (disc and number) as long, which
 * files named anew keep.
 */
export function holdsTrack(read: TrackRecord[], track: TrackRecord): boolean {
	const atPlace = read.some(
		(each) => placeOf(each) === placeOf(track) && sameLength(each.duration, track.duration)
	);
	return atPlace || sharesTracks(read, [track]);
}
