// Tagged audio files for the tests' libraries, written with ffmpeg.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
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
