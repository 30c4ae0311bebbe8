// Tagged audio files for the tests' libraries, written with ffmpeg.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function ffmpeg(...args) {
	execFileSync('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', ...args]);
}

/** ffmpeg's arguments that write each tag of `tags` (name: value) into the output file. */
export const metadataArgs = (tags) =>
	Object.entries(tags).flatMap(([name, value]) => ['-metadata', `${name}=${value}`]);

/** Two small albums of sine tones, one FLAC and one MP3, that several library tests scan and ingest. */
export const TONE_ALBUMS = [
	{
		dir: 'Quartz Choir/Glass Hours',
		artist: 'Quartz Choir',
		album: 'Glass Hours',
		ext: 'flac',
		titles: ['Dawn Prism', 'Noon Prism']
	},
	{
		dir: 'Basalt Trio/Deep Field',
		artist: 'Basalt Trio',
		album: 'Deep Field',
		ext: 'mp3',
		titles: ['Low Tide']
	}
];

/** Writes each album of `albums` below `root` as "NN Title.ext" files, tagged, `seconds` long each. */
export function writeToneAlbums(root, albums, { seconds }) {
	for (const { dir, artist, album, ext, titles } of albums) {
		mkdirSync(join(root, dir), { recursive: true });
		titles.forEach((title, i) => {
			const no = i + 1;
			ffmpeg(
				'-f',
				'lavfi',
				'-i',
				`sine=f=${330 + no * 110}:d=${seconds}`,
				...metadataArgs({
					title,
					artist,
					album_artist: artist,
					album,
					track: `${no}/${titles.length}`,
					date: '2001'
				}),
				join(root, dir, `0${no} ${title}.${ext}`)
			);
		});
	}
}

/**
 * Writes `count` album folders below `root`, "Album 00001" and on, each holding one tagged FLAC file of a
 * twentieth of a second whose album is "Shelf Album 00001" and on. One file is encoded; the others are
 * copies with their numbers written over its tags' (of the same length, so nothing else moves).
 */
export function writeNumberedAlbums(root, count, { artist }) {
	const template = join(root, 'template.flac');
	mkdirSync(root, { recursive: true });
	const zero = '0'.repeat(5);
	ffmpeg(
		...['-f', 'lavfi', '-i', 'sine=f=440:d=0.05:sample_rate=8000'],
		...metadataArgs({
			title: `Song ${zero}`,
			artist,
			album_artist: artist,
			album: `Shelf Album ${zero}`,
			track: '1'
		}),
		template
	);
	const bytes = readFileSync(template);
	rmSync(template);
	const places = [`Song ${zero}`, `Shelf Album ${zero}`].map((text) => {
		const at = bytes.indexOf(text);
		if (at < 0) throw new Error(`the encoder did not write "${text}" as it stands`);
		return at + text.length - zero.length;
	});
	const albums = [];
	for (let n = 1; n <= count; n++) {
		const number = String(n).padStart(5, '0');
		for (const at of places) bytes.write(number, at, 'latin1');
		const dir = join(root, `Album ${number}`);
		mkdirSync(dir);
		writeFileSync(join(dir, '01.flac'), bytes);
		albums.push(`Shelf Album ${number}`);
	}
	return albums;
}
