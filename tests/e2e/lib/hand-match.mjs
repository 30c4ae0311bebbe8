// What the MusicBrainz tests make and do as a user would: an album folder of tagged FLAC files, and a match
// made by hand on the two matching screens against the stand-in of the web service.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { ffmpeg, metadataArgs } from './media-files.mjs';

/**
 * An album folder of tagged FLAC tones, written over what it held, each `seconds`(index) long (1 s unless
 * told), of disc `disc` ("1/1" unless told); the MusicBrainz ids in the tags when `mb` gives them, each
 * track's own where `mb.tracks` lists them.
 */
export function albumFolder(dir, { title, albumartist, year, mb, tracks, seconds = () => 1, disc = '1/1' }) {
	mkdirSync(dir, { recursive: true });
	tracks.forEach((trackTitle, i) =>
		ffmpeg(
			...['-f', 'lavfi', '-i', `sine=f=${440 + 110 * i}:d=${seconds(i)}`, '-c:a', 'flac'],
			...metadataArgs({
				title: trackTitle,
				artist: albumartist,
				album_artist: albumartist,
				album: title,
				...(year !== undefined && { date: year }),
				track: `${i + 1}/${tracks.length}`,
				disc,
				...(mb && {
					MUSICBRAINZ_RELEASEGROUPID: mb.group,
					MUSICBRAINZ_ALBUMID: mb.release,
					MUSICBRAINZ_ALBUMARTISTID: mb.artist,
					...(mb.tracks && { MUSICBRAINZ_RELEASETRACKID: mb.tracks[i] })
				})
			}),
			join(dir, `0${i + 1}.flac`)
		)
	);
}

/**
 * Opens the album's matching screen, picks its first release group, waits for the release the screen
 * chooses and confirms it; resolves on the album's screen, the match stored, with the groups listed, the
 * track match count and the country of the release chosen.
 */
export async function matchByHand(app, albumId) {
	const execute = (script, ...args) => app.session.execute(script, ...args);
	await app.inPage('await hooks.goto(args[0]);', `/app/musicbrainz/${encodeURIComponent(albumId)}`);
	const groups = await waitFor(
		() =>
			execute(`const cards = [...document.querySelectorAll('[data-testid=release-group-item]')];
				return cards.length ? cards.map((card) => card.textContent.replace(/\\s+/g, ' ').trim()) : null;`),
		{ what: 'release groups' }
	);
	await execute(`document.querySelector('[data-testid=release-group-item]').click();`);
	// The count reads 0/0 until the recordings are in.
	const count = await waitFor(
		() =>
			execute(`const text = document.querySelector('[data-testid=track-match-count]')?.textContent.trim();
				return text && !text.startsWith('0/0') ? text : null;`),
		{ what: 'the match count' }
	);
	const selected = await execute(
		`return document.querySelector('[data-testid=release-item][aria-pressed=true] [data-testid=release-country]').textContent.trim();`
	);
	await execute(
		`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Confirm').click();`
	);
	await waitFor(
		() =>
			execute(
				`return location.pathname === arguments[0] && !!document.querySelector('#album-info h1');`,
				`/app/album/${encodeURIComponent(albumId)}`
			),
		{ what: 'the album screen' }
	);
	await waitFor(
		() =>
			app.inPage(
				`const a = await hooks.db.albums.get(args[0]);
				 return a?.musicbrainz.status === 'matched' && a.musicbrainz.source === 'api';`,
				albumId
			),
		{ what: 'the match stored' }
	);
	return { groups, count, selected };
}
